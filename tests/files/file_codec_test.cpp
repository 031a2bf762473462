#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "files/files_fixture.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/log_message.h"
#include "support/log_recorder.h"
#include "support/test_clock.h"

namespace svtest {
namespace {

using svtest::FaultSeam;

const char kNameAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.";

std::string RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

using FileCodecTest = FilesTest;

TEST_F(FileCodecTest, RoundTripsGiveTheSourceBackWhateverItsLength) {
  std::mt19937 gen(20240611);
  std::uniform_int_distribution<std::size_t> anyLength(1, 200000);
  // Block multiples, their neighbours, and enough blocks to pass the pause
  // after the 100th.
  std::vector<std::size_t> lengths = {2, 3, 8191, 8192 * 2, 8192 * 7, 8192 * 7 + 1, 8192 * 101, 8192 * 130 + 5};
  for (int i = 0; i < 6; ++i) lengths.push_back(anyLength(gen));

  const std::string src = Path("src"), stored = Path("stored"), back = Path("back");
  for (const std::size_t n : lengths) {
    const std::string bytes = RandomBytes(n, static_cast<std::uint32_t>(n));
    WriteFileBytes(src, bytes);
    std::string err;
    ASSERT_TRUE(Probe().FileEnDecodeToFile(src, stored, true, err)) << n << ": " << err;
    const std::size_t full = n / 8192, rest = n % 8192;
    EXPECT_EQ(full * 10924 + (rest + 2) / 3 * 4, ReadFileBytes(stored).size()) << n;
    ASSERT_TRUE(Probe().FileEnDecodeToFile(stored, back, false, err)) << n << ": " << err;
    EXPECT_TRUE(bytes == ReadFileBytes(back)) << n;
    EXPECT_TRUE(err.empty()) << err;
  }
}

TEST_F(FileCodecTest, AnExistingDestinationIsReplacedNotOverwrittenInPlace) {
  const std::string src = Path("src"), dest = Path("dest");
  WriteFileBytes(src, "abc");
  WriteFileBytes(dest, std::string(5000, 'x'));
  std::string err;
  ASSERT_TRUE(Probe().FileEnDecodeToFile(src, dest, true, err)) << err;
  EXPECT_EQ("YWJj", ReadFileBytes(dest));
}

TEST_F(FileCodecTest, EachFailureHasItsTextAndIsLogged) {
  const struct {
    unsigned op;
    std::int64_t k;
    const char* prefix;
  } cases[] = {
      // Four opens: the source's folder and the source, the destination's
      // folder and the destination.
      {FaultSeam::OpOpen, 1, "src file open err:"},    {FaultSeam::OpOpen, 2, "src file open err:"},
      {FaultSeam::OpOpen, 3, "dest file open err:"},   {FaultSeam::OpOpen, 4, "dest file open err:"},
      {FaultSeam::OpRemove, 1, "dest file r err:"},    {FaultSeam::OpRead, 1, "src file read err:"},
      {FaultSeam::OpWrite, 1, "dest file write err:"}, {FaultSeam::OpFlush, 1, "dest file write err:"},
  };
  const std::string raw = Path("raw"), stored = Path("stored"), dest = Path("dest");
  WriteFileBytes(raw, RandomBytes(9000, 1));
  std::string err;
  ASSERT_TRUE(Probe().FileEnDecodeToFile(raw, stored, true, err)) << err;
  const std::string expectedText = sv_files::ErrorText(kCode);

  for (const bool encode : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.prefix) + (encode ? " encoding" : " decoding"));
      WriteFileBytes(dest, "old");  // so that there is something to remove
      LogRecorder log;
      err = "untouched";
      FaultSeam fault(c.k, kCode, c.op);
      EXPECT_FALSE(Probe().FileEnDecodeToFile(encode ? raw : stored, dest, encode, err));
      EXPECT_TRUE(fault.Fired());
      fault.Disarm();
      EXPECT_EQ(c.prefix + expectedText, err);
      EXPECT_TRUE(log.Has(oru::OruLogWarning, "SorvaneHelper", 430, "endecode data err:" + err));
      EXPECT_EQ(1u, log.Lines().size());
    }
  }
}

TEST_F(FileCodecTest, AMissingSourceFailsWithTheSystemsCode) {
  LogRecorder log;
  std::string err;
  EXPECT_FALSE(Probe().FileEnDecodeToFile(Path("missing"), Path("dest"), true, err));
  // ERROR_FILE_NOT_FOUND and ENOENT are both 2.
  EXPECT_EQ("src file open err:" + sv_files::ErrorText(2), err);
  EXPECT_TRUE(log.Has(oru::OruLogWarning, "SorvaneHelper", 430, "endecode data err:" + err));
  EXPECT_FALSE(PathExists(Path("dest")));
}

TEST_F(FileCodecTest, ASourceThatComesUpShortFailsAndLeavesWhatWasWritten) {
  const std::string src = Path("src"), dest = Path("dest");
  // The blocks move a hundred at a time (the stretch between two pauses):
  // the second read is that of the second hundred.
  const std::size_t group = 100 * 8192;
  const std::string bytes = RandomBytes(2 * group + 3 * 8192, 2);
  WriteFileBytes(src, bytes);
  // The second read fails as a read past a shrunken end does.
  FaultSeam fault(2, kCode, FaultSeam::OpRead);
  std::string err;
  EXPECT_FALSE(Probe().FileEnDecodeToFile(src, dest, true, err));
  EXPECT_EQ("src file read err:" + sv_files::ErrorText(kCode), err);
  std::string firstGroup;
  for (std::size_t at = 0; at < group; at += 8192) firstGroup += sv_files::EncodeBlock(bytes.substr(at, 8192));
  EXPECT_TRUE(firstGroup == ReadFileBytes(dest));
}

TEST_F(FileCodecTest, AnUndeletableDestinationIsLeftAlone) {
  const std::string src = Path("src"), dest = Path("dest");
  WriteFileBytes(src, "new content");
  WriteFileBytes(dest, "kept");
  FaultSeam fault(1, kCode, FaultSeam::OpRemove);
  std::string err;
  EXPECT_FALSE(Probe().FileEnDecodeToFile(src, dest, true, err));
  EXPECT_EQ("dest file r err:" + sv_files::ErrorText(kCode), err);
  EXPECT_EQ("kept", ReadFileBytes(dest));
}

TEST_F(FileCodecTest, TheCopyAndItsFolderAreFlushedOnceAfterTheLastWrite) {
  const std::string src = Path("src"), dest = Path("dest");
  WriteFileBytes(src, RandomBytes(3 * 8192, 3));
  // A fault too far away to fire: the seam only counts.
  FaultSeam fault(1000, kCode, FaultSeam::OpFlush);
  std::string err;
  ASSERT_TRUE(Probe().FileEnDecodeToFile(src, dest, true, err)) << err;
  // The copy, then its folder for the new name.
  EXPECT_EQ(2, fault.Count());

  // Failing the flush fails the call although every byte was written.
  fault.Arm(1, kCode, FaultSeam::OpFlush);
  EXPECT_FALSE(Probe().FileEnDecodeToFile(src, dest, true, err));
  EXPECT_EQ(3u * 10924, ReadFileBytes(dest).size());
}

TEST_F(FileCodecTest, ADamagedBlockIsNotDetectedAndDecodingGoesOn) {
  const std::string first = RandomBytes(8192, 4), second = RandomBytes(100, 5);
  std::string damaged = sv_files::EncodeBlock(first);
  damaged[17] = '*';
  WriteFileBytes(Path("stored"), damaged + sv_files::EncodeBlock(second));
  std::string err;
  ASSERT_TRUE(Probe().FileEnDecodeToFile(Path("stored"), Path("back"), false, err)) << err;
  // The block boundary holds: the second block comes back whole.
  EXPECT_EQ(sv_files::DecodeBlock(damaged) + second, ReadFileBytes(Path("back")));
}

TEST_F(FileCodecTest, DecodingAnyTextStaysInBounds) {
  // Run under AddressSanitizer too: text of every shape, valid or not.
  const std::string pool = std::string(kNameAlphabet, 62) + "+/=== \n-*\xff" + std::string(1, '\0');
  std::mt19937 gen(77);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  std::uniform_int_distribution<std::size_t> length(0, 70);
  for (int i = 0; i < 5000; ++i) {
    const std::size_t n = i < 4990 ? length(gen) : 10924 + static_cast<std::size_t>(i % 5);
    std::string text;
    for (std::size_t j = 0; j < n; ++j) text.push_back(pool[pick(gen)]);
    const std::string bytes = sv_files::DecodeBlock(text);
    ASSERT_LE(bytes.size(), text.size() / 4 * 3) << text;
  }
  for (std::size_t n = 0; n < 40; ++n) {
    const std::string bytes = RandomBytes(n, static_cast<std::uint32_t>(n) + 100);
    EXPECT_EQ(bytes, sv_files::DecodeBlock(sv_files::EncodeBlock(bytes))) << n;
  }
}

TEST_F(FileCodecTest, NamesAreThirtyTwoCharactersOfTheAlphabetNeverEndingInAFullStop) {
  const std::string alphabet = kNameAlphabet;
  std::set<char> seen;
  // 3000 names: about 48 of them would end in a full stop, which Windows
  // would drop from the file's name; none may.
  for (int i = 0; i < 3000; ++i) {
    const svtest::FixedClock clock(1700000000 + i * 7919);
    const std::string name = sv_files::RandomStoredName(m_agent.Root(), "d41d8cd98f00b204e9800998ecf8427e");
    ASSERT_EQ(32u, name.size());
    ASSERT_NE('.', name.back()) << name;
    for (const char c : name) {
      ASSERT_NE(std::string::npos, alphabet.find(c)) << name;
      seen.insert(c);
    }
  }
  EXPECT_EQ(alphabet.size(), seen.size());
}

TEST_F(FileCodecTest, TheSeedTextCountsItsBytesAsSigned) {
  const svtest::FixedClock clock(1700000000);
  const std::string dir = m_agent.Root();
  // Hash steps h = (h + b) ^ b from 13. With signed bytes "!\"" and
  // "\xf3\x10" both hash to 0x13 (0xf3 is -13 and cancels the start); taken
  // unsigned they give 0x13 and 0x213.
  EXPECT_EQ(sv_files::RandomStoredName(dir, "!\""), sv_files::RandomStoredName(dir, "\xf3\x10"));
  // Taken unsigned "s-" and "s\x8d" both hash to 0x10d; signed, the second
  // gives 0xffffff0d.
  EXPECT_NE(sv_files::RandomStoredName(dir, "s-"), sv_files::RandomStoredName(dir, "s\x8d"));
}

TEST_F(FileCodecTest, TwentyFiveTakenNamesGiveNoName) {
  const svtest::FixedClock clock(1700000000);
  const std::string dir = m_agent.Root() + "/names";
  ASSERT_TRUE(oru::CDirCom(m_agent.Root()).mkdir("names"));
  const oru::CDirCom names(dir);
  // Same clock, same thread: each call draws the same sequence of 25 tries,
  // so taking each result in turn fills them (a try ending in a full stop is
  // never a result) until a call finds none free.
  std::set<std::string> taken;
  for (int i = 0; i < 26; ++i) {
    const std::string name = sv_files::RandomStoredName(dir, "seed");
    if (name.empty()) break;
    ASSERT_EQ(32u, name.size()) << i;
    ASSERT_TRUE(taken.insert(name).second) << name;
    // Any entry counts, a directory as much as a file.
    if (i % 2 == 0) {
      WriteFileBytes(names.absoluteFilePath(name), "");
    } else {
      ASSERT_TRUE(names.mkdir(name));
    }
  }
  EXPECT_EQ("", sv_files::RandomStoredName(dir, "seed"));
  EXPECT_LE(taken.size(), 25u);  // 25 tries a call, no more
  EXPECT_GE(taken.size(), 20u);  // only the few that end in a full stop pass
  // Another seed text draws other names.
  const std::string other = sv_files::RandomStoredName(dir, "other");
  EXPECT_EQ(32u, other.size());
  EXPECT_EQ(0u, taken.count(other));
}

}  // namespace
}  // namespace svtest
