// The built-in 16 × 16 RGBA window icon, rendered at build time from
// packaging/icon.svg by tools/make_icons.
#pragma once

namespace app {
extern const unsigned char kWindowIcon16[16 * 16 * 4];
}
