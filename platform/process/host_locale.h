// SPDX-License-Identifier: MIT
// The host's LC_CTYPE locale, which the country data's case map and the
// character rules answer from. The program takes it from the environment,
// but only when one of them first asks: loading it reads several files,
// the largest part of a short dump's start, and most dumps never need it.
#pragma once

namespace platform {

// Start-up: from now on the locale is the environment's, loaded when first
// needed. Without this call (a test) the locale is whatever the process
// set itself, and nothing here changes it.
void DeferHostLocale();

// Before a query of the LC_CTYPE locale: loads the environment's locale
// when it was deferred and is not loaded yet.
void LoadHostLocale();

// Whether the environment's locale, deferred and not loaded yet, is one in
// which the codes 128..255 are no letters: C, POSIX, or a UTF-8 locale
// (loaded, or refused and left as C, it has no case for them). False when
// nothing is deferred or the locale is loaded: then ask the locale itself.
bool DeferredLocaleHasNoHighLetters();

}  // namespace platform
