// The answer file Windows Setup reads from W:\Windows\Panther\unattend.xml on first boot: it
// skips the out-of-box questions and creates the template's local accounts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "library/templates_model.h"

namespace brevault::deployer {

// The answer file's form of a local account password: Base64 of the UTF-16LE bytes of
// `password` + "Password", which Setup reads with PlainText false. Bytes that are not valid UTF-8
// become U+FFFD (BuildUnattendXml refuses such passwords first).
std::string EncodeUnattendPassword(std::string_view password);

struct UnattendOptions {
  std::string language;  // "en-US"; empty leaves the image's own locale settings alone
};

// The whole answer file, UTF-8. Each account becomes a local account in "Administrators"
// (type "Administrator") or "Users" (type "Local"), the type compared without regard to case.
// Refused, naming the account by its position (from 1) and name but never its password: a blank
// user name, a name or password that is not valid UTF-8, a name with characters XML cannot carry,
// a name used twice (without regard to case) and any other account type.
Result<std::string> BuildUnattendXml(const std::vector<Account>& accounts,
                                     const UnattendOptions& options);

}  // namespace brevault::deployer
