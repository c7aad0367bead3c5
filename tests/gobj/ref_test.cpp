#include "gobj/ref.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vd::gobj {
namespace {

// The object's count of references, read as GLib keeps it.
guint refs(gpointer object) { return G_OBJECT(object)->ref_count; }

TEST(GObjRef, EveryPathDropsExactlyWhatItTook) {
  GObject* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
  gpointer watch = object;
  g_object_add_weak_pointer(object, &watch);
  {
    auto owner = adopt(object);  // takes the one reference g_object_new gave
    EXPECT_EQ(refs(object), 1u);
    {
      auto copy = owner;
      auto again = retain(object);
      EXPECT_EQ(refs(object), 3u);
      auto moved = std::move(copy);
      EXPECT_FALSE(copy);
      EXPECT_EQ(refs(object), 3u);
      std::vector<Ref<GObject>> many(4, again);
      EXPECT_EQ(refs(object), 7u);
      many.front() = owner;  // self-assignment through a copy keeps the count
      EXPECT_EQ(refs(object), 7u);
    }
    EXPECT_EQ(refs(object), 1u);
    GObject* handed = retain(object).release();
    EXPECT_EQ(refs(object), 2u);
    g_object_unref(handed);
  }
  EXPECT_EQ(watch, nullptr) << "the last owner gone, the object is finalised";
}

TEST(GObjRef, RetainSinksAFloatingReference) {
  GInitiallyUnowned* floating = static_cast<GInitiallyUnowned*>(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
  gpointer watch = floating;
  g_object_add_weak_pointer(G_OBJECT(floating), &watch);
  {
    auto owner = retain(floating);
    EXPECT_FALSE(g_object_is_floating(floating));
    EXPECT_EQ(refs(floating), 1u);
  }
  EXPECT_EQ(watch, nullptr);
}

TEST(GObjRef, StringsAndErrorsAreFreed) {
  // Under AddressSanitizer a leak or a double free here fails the run.
  String text(g_strdup("address"));
  Error error(g_error_new_literal(G_URI_ERROR, G_URI_ERROR_FAILED, "failed"));
  EXPECT_STREQ(text.get(), "address");
  EXPECT_EQ(error->code, G_URI_ERROR_FAILED);
}

}  // namespace
}  // namespace vd::gobj
