#pragma once

// Included last by every source of this module: the optimizer logic is plain C++ and must stay
// buildable and testable without Qt. (Headers are shared with Qt code, so the guard lives here.)
#if defined(QT_CORE_LIB) || defined(QT_VERSION)
#error "OrvantaCore must not be built with Qt"
#endif
