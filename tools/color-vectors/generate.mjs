// Writes tests/color/vectors.json: reference values for src/color, taken from
// the published Material colour utilities (version pinned in package.json).
//
// Version 0.4.0 ships ESM files whose relative imports lack the ".js"
// extension, so plain node cannot load it; bundling it first with esbuild
// resolves those imports. The scheme is SchemeTonalSpot with the '2021'
// colour rules version, which is what src/color implements.
//
// Usage: npm ci && npm run generate
import { build } from 'esbuild';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const pkgDir = join(here, 'node_modules', '@material', 'material-color-utilities');
const pkgJson = JSON.parse(readFileSync(join(pkgDir, 'package.json'), 'utf8'));

const bundle = join(here, '.bundle', 'mcu.mjs');
mkdirSync(dirname(bundle), { recursive: true });
await build({
  entryPoints: [join(pkgDir, 'index.js')],
  bundle: true,
  format: 'esm',
  platform: 'node',
  outfile: bundle,
  logLevel: 'warning',
});
const { Hct, SchemeTonalSpot, TonalPalette } = await import(pathToFileURL(bundle).href);

const RULES_VERSION = '2021';

// Every role of vd::color::ColorScheme, named as the reference names them.
const ROLES = [
  'primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer', 'inversePrimary',
  'primaryFixed', 'primaryFixedDim', 'onPrimaryFixed', 'onPrimaryFixedVariant',
  'secondary', 'onSecondary', 'secondaryContainer', 'onSecondaryContainer',
  'secondaryFixed', 'secondaryFixedDim', 'onSecondaryFixed', 'onSecondaryFixedVariant',
  'tertiary', 'onTertiary', 'tertiaryContainer', 'onTertiaryContainer',
  'tertiaryFixed', 'tertiaryFixedDim', 'onTertiaryFixed', 'onTertiaryFixedVariant',
  'error', 'onError', 'errorContainer', 'onErrorContainer',
  'background', 'onBackground',
  'surface', 'onSurface', 'surfaceVariant', 'onSurfaceVariant',
  'surfaceDim', 'surfaceBright', 'surfaceContainerLowest', 'surfaceContainerLow',
  'surfaceContainer', 'surfaceContainerHigh', 'surfaceContainerHighest',
  'inverseSurface', 'inverseOnSurface', 'surfaceTint',
  'outline', 'outlineVariant', 'shadow', 'scrim',
];

const BRAND = 0xFF0F7BF2;

const SEEDS = [
  BRAND,
  0x800F7BF2, 0x000F7BF2,                                    // brand with alpha: alpha must be ignored
  0xFF000000, 0xFF010101, 0xFF0A0A0A, 0xFF000001, 0xFF0B0C0D, // blacks and near-blacks
  0xFFFFFFFF, 0xFFFEFEFE, 0xFFF5F5F5, 0xFFFFFFFE, 0xFFFAF9F8, // whites and near-whites
  0xFF7F7F7F, 0xFF808080, 0xFF333333, 0xFFBDBDBD, 0xFF5F6368, // greys
  0xFFFF0000, 0xFF00FF00, 0xFF0000FF,                         // primaries
  0xFF00FFFF, 0xFFFF00FF, 0xFFFFFF00,                         // secondaries
  0xFFFF8000, 0xFF8000FF, 0xFF00FF80, 0xFFFF0080, 0xFF80FF00, 0xFF0080FF, // gamut edge
  0xFFFFFE00, 0xFF01FF01, 0xFF000080, 0xFF800000, 0xFF008000, 0xFF3F00FF, // gamut edge, dark corners
  0xFF6750A4, 0xFF4285F4, 0xFFB3261E, 0xFFFFDE3F, 0xFFF8D66D, 0xFF006A6A,
  0xFF795548, 0xFFFFC0CB, 0xFF123456, 0xFFABCDEF, 0xFFC5E1A5, 0xFF2E7D32,
];
// A fixed pseudo-random spread, so that hues the hand-picked seeds miss are covered.
let state = 0x2545F491;
function nextRandom() {
  state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
  return state;
}
for (let i = 0; i < 16; i++) SEEDS.push((0xFF000000 | (nextRandom() >>> 8)) >>> 0);

// Dark schemes and contrast levels for a few seeds: the public entry point takes both.
const VARIANT_SEEDS = [BRAND, 0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFFFFFF00, 0xFF00FF80, 0xFF6750A4, 0xFF8000FF];
const CONTRASTS = [-1, -0.5, 0, 0.25, 0.5, 0.75, 1];

const hex = (argb) => '0x' + (argb >>> 0).toString(16).toUpperCase().padStart(8, '0');

function schemeRecord(seed, isDark, contrast) {
  const scheme = new SchemeTonalSpot(Hct.fromInt(seed), isDark, contrast, RULES_VERSION);
  const roles = ROLES.map((r) => {
    const v = scheme[r];
    if (typeof v !== 'number') throw new Error(`role ${r} missing`);
    return `"${r}":"${hex(v)}"`;
  });
  return `{"seed":"${hex(seed)}","isDark":${isDark},"contrast":${contrast},"roles":{${roles.join(',')}}}`;
}

const schemes = [];
for (const seed of SEEDS) schemes.push(schemeRecord(seed, false, 0));
for (const seed of VARIANT_SEEDS) {
  for (const isDark of [false, true]) {
    for (const contrast of CONTRASTS) {
      if (!isDark && contrast === 0) continue;  // already above
      schemes.push(schemeRecord(seed, isDark, contrast));
    }
  }
}

// ARGB -> HCT: the seeds plus a lattice through the sRGB cube.
const toHct = [];
const lattice = [0, 1, 51, 102, 128, 153, 204, 254, 255];
const argbs = new Set(SEEDS.map((s) => (s | 0xFF000000) >>> 0));
for (const r of lattice) for (const g of lattice) for (const b of lattice) {
  argbs.add((0xFF000000 | (r << 16) | (g << 8) | b) >>> 0);
}
for (const argb of argbs) {
  const h = Hct.fromInt(argb);
  toHct.push(`{"argb":"${hex(argb)}","hue":${h.hue},"chroma":${h.chroma},"tone":${h.tone}}`);
}

// HCT -> ARGB: a hue x chroma x tone grid, plus inputs outside the ranges.
const fromHct = [];
const hues = [0, 15, 30, 60, 90, 110, 120, 150, 180, 210, 240, 270, 282.5, 300, 330, 359.9];
const chromas = [0, 0.00005, 1, 4, 8, 16, 24, 36, 48, 60, 84, 100, 120, 150, 200];
const tones = [0, 0.00005, 1, 5, 10, 20, 30, 40, 49.6, 50, 60, 70, 80, 90, 95, 98, 99, 99.99995, 100];
const extra = [[-30, 40, 50], [400, 40, 50], [720, 40, 50], [-720.5, 40, 50], [120, -10, 50],
  [120, 40, -5], [120, 40, 105], [250, 1000, 60], [250, 40, 1e-9]];
const points = [];
for (const h of hues) for (const c of chromas) for (const t of tones) points.push([h, c, t]);
points.push(...extra);
for (const [h, c, t] of points) {
  fromHct.push(`{"hue":${h},"chroma":${c},"tone":${t},"argb":"${hex(Hct.from(h, c, t).toInt())}"}`);
}

// Tonal palettes, including the yellow hues whose tone 99 is handled apart.
const paletteTones = [0, 4, 5, 6, 10, 12, 17, 20, 22, 24, 25, 30, 35, 40, 50, 60, 70, 80, 87, 90, 92, 94, 95, 96, 98, 99, 100];
const palettes = [];
for (const [h, c] of [[0, 0], [25, 84], [110, 36], [105, 48], [124.9, 16], [125, 36], [259.3, 36], [300, 120]]) {
  const p = TonalPalette.fromHueAndChroma(h, c);
  const entries = paletteTones.map((t) => `"${hex(p.tone(t))}"`);
  palettes.push(`{"hue":${h},"chroma":${c},"tones":[${entries.join(',')}]}`);
}

const out = `{
"generator": "tools/color-vectors/generate.mjs",
"reference": "@material/material-color-utilities@${pkgJson.version}, SchemeTonalSpot(Hct.fromInt(seed), isDark, contrast, '${RULES_VERSION}')",
"roles": [${ROLES.map((r) => `"${r}"`).join(',')}],
"paletteTones": [${paletteTones.join(',')}],
"schemes": [
${schemes.join(',\n')}
],
"argbToHct": [
${toHct.join(',\n')}
],
"hctToArgb": [
${fromHct.join(',\n')}
],
"palettes": [
${palettes.join(',\n')}
]
}
`;
const target = join(here, '..', '..', 'tests', 'color', 'vectors.json');
writeFileSync(target, out);
console.log(`wrote ${schemes.length} schemes, ${toHct.length} + ${fromHct.length} HCT cases, ${palettes.length} palettes to ${target}`);
