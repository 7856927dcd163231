#pragma once
// The application icon: a white tile with rounded corners and a thin light
// grey border, bearing a blue "V" with an orange square beside its foot.
#include "canvas.h"

namespace icongen {

// The sizes the icon is drawn at, largest first.
inline constexpr int kIconSizes[] = {256, 128, 64, 48, 32, 24, 16};

// Draws the icon at `size` pixels. Each size is drawn on its own: the
// geometry is laid out for that size, with the tile's edges, the border and
// the straight edges of the mark on whole pixels so that small sizes stay
// sharp.
Image drawIcon(int size);

}  // namespace icongen
