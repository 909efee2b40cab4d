/*
 * Wraps package bytes in a VerifiedPackage once the signature check accepts them; when it fails,
 * the caller gets its error text and the bytes are dropped.
 */
#include "wendro/plugins/updater/verified_package.h"

#include "wendro/plugins/updater/minisign.h"

namespace wendro::plugins::updater {

Result<VerifiedPackage> verify_package(std::string_view pubkey_text,
                                       std::string_view signature_text,
                                       std::vector<std::uint8_t> bytes) {
  if (auto checked = verify_update_signature(pubkey_text, signature_text, bytes); !checked)
    return make_error(checked.error());
  return VerifiedPackage(std::move(bytes));
}

}  // namespace wendro::plugins::updater
