// Conformance cases that are known not to pass, read from expected_failures.txt.
#pragma once

#include <string>

namespace wendro::url::testing {

// True when "<file> <index>" is listed. Lines: "<file> <index> <reason>"; "#" starts a comment.
bool is_expected_failure(const std::string& file, size_t index);

// Checks one conformance case against the list: a listed case must still fail and
// an unlisted one must pass. `failure` is empty when the case passed.
void check_conformance_case(const std::string& file, size_t index, const std::string& failure);

}  // namespace wendro::url::testing
