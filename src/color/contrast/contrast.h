// WCAG contrast ratios expressed in tones (L*).
//
// Ratios range from 1 (identical luminance) to 21 (black on white). Because
// tone is L*, a ratio can be computed from two tones alone and a tone can be
// solved for a ratio, which is how dynamic colours meet their contrast goals.
#pragma once

namespace vd::color::contrast {

// Contrast ratio of two tones; tones are clamped to 0..100.
double ratioOfTones(double toneA, double toneB);
// Contrast ratio of two relative luminances (Y, 0..100).
double ratioOfYs(double y1, double y2);

// A tone lighter than `tone` with at least `ratio` against it, or -1 when
// none exists (`tone` outside 0..100 also gives -1). The answer is nudged 0.4
// beyond the exact solution because the tone will be rounded to 8-bit sRGB,
// which could otherwise leave the ratio just below the goal.
double lighter(double tone, double ratio);
// As lighter(), towards black.
double darker(double tone, double ratio);
// As lighter(), but 100 instead of -1: white is the best effort.
double lighterUnsafe(double tone, double ratio);
// As darker(), but 0 instead of -1: black is the best effort.
double darkerUnsafe(double tone, double ratio);

}  // namespace vd::color::contrast
