// KESTROW_ADDRESS_SANITIZER is defined when this test is built with AddressSanitizer (the
// sanitizer build of scripts/test.sh), under g++ or clang.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KESTROW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTROW_ADDRESS_SANITIZER 1
#endif
#endif
