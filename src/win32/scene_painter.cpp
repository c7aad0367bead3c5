#include "win32/scene_painter.h"

#include "win32/components/painters.h"

namespace vd::win32 {

using ui::NodeKind;

void ScenePainter::paintAll(ID2D1RenderTarget* target, const Scene& scene) const {
  Painter p(factory_, target);
  const PaintContext c{p, fonts_, tree_.theme(), scene.states, clock_};
  target->Clear(clearColour());
  if (Element* root = tree_.root()) paint(c, *root, false);
  paintTooltip(c, scene);
}

void ScenePainter::paintPiece(ID2D1RenderTarget* target, const Scene& scene, std::uint64_t serial, POINT origin) const {
  Painter p(factory_, target);
  const PaintContext c{p, fonts_, tree_.theme(), scene.states, clock_};
  target->Clear(clearColour());
  target->SetTransform(D2D1_MATRIX_3X2_F{1, 0, 0, 1, px(-origin.x / scene.scale), px(-origin.y / scene.scale)});
  if (serial == 0) {
    paintTooltip(c, scene);
  } else if (Element* e = tree_.find(serial)) {
    paint(c, *e, false);
  }
  target->SetTransform(D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0, 0});
}

void ScenePainter::paint(const PaintContext& c, Element& e, bool inSnackbar) const {
  switch (e.kind) {
    case NodeKind::AppFrame: case NodeKind::ColoredBox: components::paintFill(c, e); break;
    case NodeKind::Card: components::paintCard(c, e); break;
    case NodeKind::ModalLayer: components::paintScrim(c, e); break;
    case NodeKind::Icon: components::paintIcon(c, e); break;
    case NodeKind::Text: components::paintText(c, e); break;
    case NodeKind::CircularProgress: components::paintCircularProgress(c, e); break;
    case NodeKind::LinearProgress: components::paintLinearProgress(c, e); break;
    case NodeKind::FilledButton: case NodeKind::OutlinedButton: case NodeKind::TextButton:
    case NodeKind::SmallFab:
      components::paintButton(c, e, inSnackbar);
      break;
    case NodeKind::AlertDialog: components::paintDialog(c, e); break;
    case NodeKind::FindBar:
      // A closed bar draws nothing, its buttons neither.
      if (!e.isOpenField()) return;
      e.findBar->paint(c.painter, c.fonts, c.theme, e.rect, c.states.hasKeyboard(e));
      break;
    case NodeKind::Snackbar:
      components::paintSnackbar(c, e);
      for (auto& child : e.children) paint(c, *child, true);
      if (e.floating) paint(c, *e.floating, true);
      return;
    default:
      break;
  }
  for (auto& child : e.children) paint(c, *child, inSnackbar);
  if (e.kind == NodeKind::Card) components::paintCardBorder(c, e);
  if (e.floating) paint(c, *e.floating, inSnackbar);
}

void ScenePainter::paintTooltip(const PaintContext& c, const Scene& scene) const {
  if (scene.tooltipOwner && scene.tooltip) components::paintTooltip(c, *scene.tooltipOwner, *scene.tooltip);
}

D2D1_COLOR_F ScenePainter::clearColour() const {
  const Argb c = tree_.theme().scheme.surface;
  return D2D1_COLOR_F{static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                      static_cast<float>(c & 0xFF) / 255.0f, 1.0f};
}

}  // namespace vd::win32
