/*
 * Tests the common crypto helpers: one-shot and incremental SHA-256, hashing a file through
 * platform::Sha256File, hex and Base64 encoding and decoding, and the random value generators. The
 * decoders yield a value that tests false on malformed input and otherwise compares equal to the
 * decoded bytes. A file hash returns a Result whose error still counts as not-exist for a missing
 * file.
 */
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "common/crypto.h"
#include "platform/file_digest.h"
#include "platform/file_system.h"

namespace brevault {
namespace {

// Renders the digest bytes as lowercase hex so they compare directly with the expected strings.
std::string HexOf(const Sha256Digest& digest) { return HexLower(std::span(digest)); }

TEST(CommonCrypto, Sha256KnownVectors) {
  struct Case {
    std::string input;
    std::string_view hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // On failure only the input size is printed, since one input is a million bytes.
  for (const Case& c : cases) EXPECT_EQ(HexOf(Sha256(c.input)), c.hex) << c.input.size();
}

TEST(CommonCrypto, IncrementalHashingMatchesOneShot) {
  // The data holds a NUL byte and high bytes. It is split at 0, 1, 5, 64 and the full size, which
  // covers empty updates and a split at SHA-256's 64-byte block size.
  std::string data = "name";
  data += '\0';
  data += std::string(300, '\x9c');
  for (size_t split : {size_t{0}, size_t{1}, size_t{5}, size_t{64}, data.size()}) {
    Sha256Hasher hasher;
    hasher.Update(std::string_view(data).substr(0, split));
    hasher.Update(std::string_view(data).substr(split));
    EXPECT_EQ(hasher.Final(), Sha256(data)) << split;
  }
}

TEST(CommonCrypto, Sha256FileHashesContentAndReportsMissingFile) {
  Result<fs::path> dir = platform::MakeTempDir("", "common-crypto-test-");
  ASSERT_TRUE(dir);
  std::string content(3 << 20, 'x');  // larger than one read chunk
  // One changed byte in the middle makes the content differ from a uniform run, so hashing the
  // wrong part of the file would give a different digest.
  content[12345] = 'y';
  ASSERT_TRUE(platform::WriteFile(*dir / "blob", content));
  Result<Sha256Digest> digest = platform::Sha256File(*dir / "blob");
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, Sha256(content));

  Result<Sha256Digest> missing = platform::Sha256File(*dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotExist(missing.error()));
  EXPECT_EQ(missing.error().message(),
            "open " + (*dir / "absent").string() + ": no such file or directory");
  ASSERT_TRUE(platform::RemoveTree(*dir));
}

TEST(CommonCrypto, HexEncodingAndDecoding) {
  const std::string bytes("\x00\x01\xab\xff", 4);
  EXPECT_EQ(HexLower(bytes), "0001abff");
  EXPECT_EQ(HexUpper(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), 4)),
            "0001ABFF");
  EXPECT_EQ(HexDecode("0001abFF"), bytes);
  EXPECT_EQ(HexDecode(""), "");
  // Odd lengths ("0", "abc"), non-hex characters and a leading space are all rejected.
  for (std::string_view bad : {"0", "abc", "0g", "zz00", " 00"}) {
    EXPECT_FALSE(HexDecode(bad)) << bad;
  }
}

TEST(CommonCrypto, Base64KnownVectors) {
  struct Case {
    std::string_view plain;
    std::string_view padded;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.padded);
    EXPECT_EQ(Base64Decode(c.padded), c.plain) << c.padded;
    // Removing '=' gives the unpadded form, so for example "Zg==" becomes "Zg" and must decode to
    // the same plain text.
    std::string unpadded(c.padded);
    std::erase(unpadded, '=');
    EXPECT_EQ(Base64DecodeUnpadded(unpadded), c.plain) << unpadded;
  }
}

TEST(CommonCrypto, Base64RoundTripsEveryByteValue) {
  std::string all;
  // Lengths 254, 255 and 256 leave 2, 0 and 1 bytes over a multiple of 3, which covers every
  // padding case across all byte values.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t length : {size_t{254}, size_t{255}, size_t{256}}) {
    std::string bytes = all.substr(0, length);
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes) << length;
  }
  std::string key = RandomBytes(32);
  EXPECT_EQ(Base64Decode(Base64Encode(key)), key);
}

TEST(CommonCrypto, Base64RejectsMalformedText) {
  // The padded decoder rejects missing or excess padding, padding at the start or in the middle,
  // characters outside the alphabet, whitespace, and a length that is not a multiple of 4.
  for (std::string_view bad :
       {"Zg", "Zg=", "Z===", "====", "Zg==Zg==", "Zm9v!A==", "Zm 9v", "Zm9vY", "=Zm9"}) {
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
  // The unpadded decoder rejects any '=', a single leftover character after whole groups of four
  // ("Z", "Zm9vY"), and '-'.
  for (std::string_view bad : {"Zg==", "Zm8=", "Z", "Zm9vY", "Zm-v"}) {
    EXPECT_FALSE(Base64DecodeUnpadded(bad)) << bad;
  }
}

TEST(CommonCrypto, RandomValuesHaveTheirShape) {
  EXPECT_EQ(RandomBytes(0), "");
  EXPECT_EQ(RandomBytes(16).size(), 16u);
  std::string digits = RandomDigits(40);
  EXPECT_EQ(digits.size(), 40u);
  EXPECT_TRUE(
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }));
  std::string token = RandomHexToken(32);
  // Each random byte becomes two hex characters, so 32 bytes give 64; a second token differing
  // shows each call draws fresh bytes.
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(RandomHexToken(32), token);
}

}  // namespace
}  // namespace brevault
