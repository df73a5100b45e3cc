// Minisign verification: our signatures and Debian's minisign agree in both directions, and every
// part of a signature (key id, message, trusted comment, encoding) is checked.
#include "updater/minisign.hpp"

#include <fcntl.h>

#include <fstream>

#include <gmock/gmock.h>

#include "support/update_kit.hpp"
#include "util/process.hpp"
#include "util/unique_fd.hpp"

namespace zoplin::updater::minisign {
namespace {

using test::TestSigner;
using ::testing::HasSubstr;

constexpr const char* kMinisign = "/usr/bin/minisign";

// A file that cannot be opened gives an empty string, which the parsers then refuse, so callers
// need no check of their own.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Minisign, AcceptsPrehashedAndLegacySignaturesAndAnswersTheTrustedComment) {
  TestSigner signer;
  auto key = decode_public_key(signer.public_key_base64());
  ASSERT_TRUE(key) << key.error();
  // The prehashed form signs a hash of the message and the legacy form the message itself; one key
  // has to verify both.
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "prehashed" : "legacy");
    auto sig = decode_signature(signer.sign_base64("archive bytes", "version:0.2.0", prehashed));
    ASSERT_TRUE(sig) << sig.error();
    auto comment = verify(*key, *sig, "archive bytes");
    ASSERT_TRUE(comment) << comment.error();
    EXPECT_EQ(*comment, "version:0.2.0");
  }
}

TEST(Minisign, RefusesEachTamperedPart) {
  TestSigner signer, other;
  // The parse functions take the text of a minisign file, while the decode functions take that
  // text wrapped once more in base64.
  auto key = *parse_public_key(signer.public_key_file());
  auto good = *parse_signature(signer.sign("archive", "version:0.2.0"));

  // A copy, so that good stays intact for the next check. The trusted comment has a signature of
  // its own, which is why changing it is noticed although the archive still matches.
  auto forged_comment = good;
  forged_comment.trusted_comment = "version:9.9.9";
  EXPECT_THAT(verify(key, forged_comment, "archive").error(), HasSubstr("trusted comment"));

  EXPECT_EQ(verify(key, good, "archivE").error(), "the signature does not match the archive");

  auto by_other = *parse_signature(other.sign("archive", "version:0.2.0"));
  // The key id is compared first, which gives a clearer error than a plain mismatch.
  EXPECT_THAT(verify(key, by_other, "archive").error(), HasSubstr("not with the trusted key"));

  // The other key's signature carrying our key id: the id matches, the signature does not.
  by_other.key_id = key.key_id;
  EXPECT_FALSE(verify(key, by_other, "archive"));

  // Three broken encodings: text that is no base64, a proper wrapping around a key of only three
  // bytes, and a signature file cut off after its second line.
  EXPECT_FALSE(decode_signature("not base64!"));
  EXPECT_FALSE(decode_public_key(test::base64("untrusted comment: x\nAAAA\n")));
  EXPECT_FALSE(parse_signature("untrusted comment: x\nAAAA\n"));
}

TEST(Minisign, VerifiesAnOpenFileFromItsStart) {
  TestSigner signer;
  test::TempDir dir;
  const auto path = dir.path() / "a.tar.gz";
  std::string content(300'000, 'x');
  std::ofstream(path, std::ios::binary) << content;
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY));
  auto key = *parse_public_key(signer.public_key_file());
  for (bool prehashed : {true, false}) {
    ::lseek(fd.get(), 1000, SEEK_SET);  // wherever the download left it
    // Reading on from offset 1000 would cover 299,000 of the 300,000 bytes and fail, so success
    // shows that the file is read from its start. The offset is set in each pass because the
    // previous verification moved it.
    auto sig = *parse_signature(signer.sign(content, "c", prehashed));
    EXPECT_TRUE(verify_file(key, sig, fd.get()));
  }
  // Signed over one byte more than the file holds, so a match of the common part is not enough.
  auto other = *parse_signature(signer.sign(content + "y", "c"));
  EXPECT_FALSE(verify_file(key, other, fd.get()));
}

TEST(Minisign, AgreesWithTheMinisignProgram) {
  test::TempDir dir;
  const auto pub = dir.path() / "key.pub", sec = dir.path() / "key.sec";
  const auto msg = dir.path() / "archive.tar.gz";
  std::ofstream(msg, std::ios::binary) << "the archive's bytes";
  // True only if the program could be started and also succeeded, so a missing minisign fails the
  // test at key generation.
  auto run = [](std::vector<std::string> argv) {
    auto r = util::run_process(argv);
    return r && r->success();
  };
  // -W makes a key without a password; otherwise minisign would ask for one here and at each
  // signing.
  ASSERT_TRUE(run({kMinisign, "-G", "-W", "-p", pub.string(), "-s", sec.string()}));

  // minisign signs; we verify, both forms.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    std::vector<std::string> sign = {
        kMinisign, "-S",         "-s", sec.string(),
        "-m",      msg.string(), "-t", "version:0.2.0\tplatform:linux-x86_64-tar"};
    // Without -l minisign makes the prehashed form, so this option alone decides which form is
    // tested.
    if (legacy) sign.push_back("-l");
    ASSERT_TRUE(run(sign));
    auto key = parse_public_key(slurp(pub));
    ASSERT_TRUE(key) << key.error();
    // minisign writes its signature next to the message with .minisig appended, and the second
    // pass overwrites the first. The file is plain text, so it is wrapped in base64 here to suit
    // decode_signature.
    auto sig = decode_signature(test::base64(slurp(msg.string() + ".minisig")));
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->prehashed, !legacy);
    auto comment = verify(*key, *sig, slurp(msg));
    ASSERT_TRUE(comment) << comment.error();
    EXPECT_EQ(*comment, "version:0.2.0\tplatform:linux-x86_64-tar");
  }

  // We sign; minisign verifies with our public key, and refuses a tampered comment.
  TestSigner signer;
  const auto our_pub = dir.path() / "ours.pub", our_sig = dir.path() / "ours.minisig";
  std::ofstream(our_pub) << signer.public_key_file();
  std::ofstream(our_sig) << signer.sign(slurp(msg), "version:0.3.0");
  // -x names the signature file, as it is not at the default place beside the message.
  EXPECT_TRUE(run(
      {kMinisign, "-V", "-q", "-p", our_pub.string(), "-m", msg.string(), "-x", our_sig.string()}));
  auto text = signer.sign(slurp(msg), "version:0.3.0");
  // The replacement has the same length, so only the comment's text changes and the file keeps its
  // form.
  text.replace(text.find("0.3.0"), 5, "9.9.9");
  std::ofstream(our_sig, std::ios::trunc) << text;
  EXPECT_FALSE(run(
      {kMinisign, "-V", "-q", "-p", our_pub.string(), "-m", msg.string(), "-x", our_sig.string()}));
}

}  // namespace
}  // namespace zoplin::updater::minisign
