/*
 * Builds an unattend answer file for the oobeSystem pass. BuildUnattendXml checks every account
 * and the language first. It then joins the International-Core component, present only when a
 * language is set, and the Shell-Setup component, which holds the OOBE settings and local
 * accounts. Text goes into elements through Element, which escapes XML specials. CheckAccount
 * fills a map of lower-cased names so each account is checked against earlier ones, and its
 * success is what lets LocalAccountXml take the group as known.
 */
#include "unattend.h"

#include <algorithm>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "common/base64.h"
#include "common/text.h"

namespace brevault::deployer {

namespace {

// The same attribute set is written on both components.
constexpr std::string_view kComponentAttributes =
    R"(processorArchitecture="amd64" publicKeyToken="31bf3856ad364e35" language="neutral" )"
    R"(versionScope="nonSxS")";

// The characters XML 1.0 allows in a document.
bool IsXmlChar(char32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Works byte by byte: the UTF-8 bytes of non-ASCII characters never equal these specials and
  // pass through unchanged.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Element(std::string_view name, std::string_view text) {
  return fmt::format("<{0}>{1}</{0}>", name, EscapeXml(text));
}

// Letters, digits and hyphens ("en-US", "sr-Latn-RS"), or nothing.
bool IsLanguageTag(std::string_view language) {
  // An empty string passes and means no language; BuildUnattendXml then leaves out the
  // International-Core component.
  return std::ranges::all_of(language, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The local group an account type puts its account in; unset for any other type.
std::optional<std::string_view> GroupOf(std::string_view accountType) {
  // The type is trimmed and compared ignoring case, so " administrator " maps to Administrators.
  std::string_view type = TrimSpace(accountType);
  if (EqualsIgnoreCase(type, "Administrator")) return "Administrators";
  if (EqualsIgnoreCase(type, "Local")) return "Users";
  return std::nullopt;
}

// Why the user name of the account at `position` cannot go into the answer file; names are
// compared with those already taken. The password is checked only for being text.
Status CheckAccount(const Account& account, size_t position,
                    std::map<std::string, size_t>& takenNames) {
  // The trimmed name is what gets checked and what LocalAccountXml writes.
  std::string_view name = TrimSpace(account.username);
  if (name.empty()) return Fail(fmt::format("account {} has no user name", position));
  std::optional<std::u32string> codes = DecodeUtf8(name);
  if (!codes) {
    return Fail(fmt::format("account {} has a user name that is not UTF-8 text", position));
  }
  for (char32_t code : *codes) {
    // User names never hold control characters, even those XML could carry.
    if (code < 0x20 || code == 0x7F || !IsXmlChar(code)) {
      return Fail(
          fmt::format("account {} ({}) has a user name with a character an answer file "
                      "cannot carry",
                      position, Quote(name)));
    }
  }
  // emplace keeps the first entry. Lower-casing is ASCII only, so "Admin" and "ADMIN" clash, and
  // the error names the earlier account's number.
  auto [taken, added] = takenNames.emplace(ToLowerAscii(name), position);
  if (!added) {
    return Fail(fmt::format("account {} ({}) has the same user name as account {}", position,
                            Quote(name), taken->second));
  }
  if (!GroupOf(account.accountType)) {
    return Fail(fmt::format("account {} ({}) has account type {}; expected Administrator or Local",
                            position, Quote(name), Quote(account.accountType)));
  }
  // The password only has to be valid UTF-8; it may be empty.
  if (!DecodeUtf8(account.password)) {
    return Fail(fmt::format("account {} ({}) has a password that is not UTF-8 text", position,
                            Quote(name)));
  }
  return Ok();
}

std::string LocalAccountXml(const Account& account) {
  std::string_view name = TrimSpace(account.username);
  return fmt::format(
      "          <LocalAccount wcm:action=\"add\">\n"
      "            <Password>\n"
      "              {}\n"
      "              <PlainText>false</PlainText>\n"
      "            </Password>\n"
      "            {}\n"
      "            {}\n"
      "            {}\n"
      "          </LocalAccount>\n",
      Element("Value", EncodeUnattendPassword(account.password)), Element("DisplayName", name),
      Element("Group", *GroupOf(account.accountType)), Element("Name", name));
}

std::string InternationalCoreXml(std::string_view language) {
  std::string xml = fmt::format(
      "    <component name=\"Microsoft-Windows-International-Core\" {}>\n", kComponentAttributes);
  // The same language tag goes into all four settings.
  for (std::string_view setting : {"InputLocale", "SystemLocale", "UILanguage", "UserLocale"}) {
    xml += "      " + Element(setting, language) + "\n";
  }
  return xml + "    </component>\n";
}

std::string ShellSetupXml(const std::vector<Account>& accounts) {
  std::string xml = fmt::format("    <component name=\"Microsoft-Windows-Shell-Setup\" {}>\n",
                                kComponentAttributes);
  xml += "      <OOBE>\n";
  for (std::string_view hidden :
       {"HideEULAPage", "HideOEMRegistrationScreen", "HideOnlineAccountScreens",
        "HideWirelessSetupInOOBE", "HideLocalAccountScreen"}) {
    xml += "        " + Element(hidden, "true") + "\n";
  }
  xml += "        <ProtectYourPC>3</ProtectYourPC>\n";
  xml += "      </OOBE>\n";
  // With no accounts, the whole UserAccounts block is left out.
  if (!accounts.empty()) {
    xml += "      <UserAccounts>\n        <LocalAccounts>\n";
    for (const Account& account : accounts) xml += LocalAccountXml(account);
    xml += "        </LocalAccounts>\n      </UserAccounts>\n";
  }
  return xml + "    </component>\n";
}

}  // namespace

std::string EncodeUnattendPassword(std::string_view password) {
  // The value is the password followed by the literal word "Password", as UTF-16LE, then Base64.
  // This is the encoded form that PlainText false in LocalAccountXml declares.
  return Base64Encode(EncodeUtf16Le(std::string(password) + "Password"));
}

Result<std::string> BuildUnattendXml(const std::vector<Account>& accounts,
                                     const UnattendOptions& options) {
  std::map<std::string, size_t> takenNames;
  // Accounts are checked first, numbered from 1, then the language. The first failure is returned
  // before any XML is built.
  for (size_t i = 0; i < accounts.size(); ++i) {
    if (Status checked = CheckAccount(accounts[i], i + 1, takenNames); !checked) {
      return Fail(checked.error());
    }
  }
  if (!IsLanguageTag(options.language)) {
    return Fail(
        fmt::format("language {} is not a language tag like en-US", Quote(options.language)));
  }
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<unattend xmlns=\"urn:schemas-microsoft-com:unattend\" "
      "xmlns:wcm=\"http://schemas.microsoft.com/WMIConfig/2002/State\">\n"
      "  <settings pass=\"oobeSystem\">\n";
  if (!options.language.empty()) xml += InternationalCoreXml(options.language);
  xml += ShellSetupXml(accounts);
  xml += "  </settings>\n</unattend>\n";
  return xml;
}

}  // namespace brevault::deployer
