// Identity and policy constants of the program.
#pragma once

namespace kestrow {

inline constexpr const char* kProductName = "Kestrow RMS";
inline constexpr const char* kVersion = "0.0.2";
inline constexpr const char* kIdentifier = "com.orlenhaske.kestrowrms";
inline constexpr const char* kAuthors = "Orlen Haske";
inline constexpr const char* kDescription = "Kestrow RMS - Modern Retail Management System";
inline constexpr const char* kPackageName = "kestrow-rms";
// Two spaces, the product word, a bullet (U+2022) and "BETA": 18 bytes of UTF-8.
inline constexpr const char* kWindowTitle = "  KESTROW \xE2\x80\xA2 BETA";
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self' https:; img-src 'self' data: https: asset:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self';";
inline constexpr const char* kDevServerUrl = "http://localhost:3000/pwa-boot";

}  // namespace kestrow
