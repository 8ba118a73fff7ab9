#include "console/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "console/control_codes.h"
#include "console/key_codes.h"
#include "host/system_calls.h"
#include "runtime/failure.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

struct Key {
  std::uint8_t code;
  std::uint8_t scan_code;
  bool operator==(const Key&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Key& key) {
  return out << "(" << int{key.code} << ", " << int{key.scan_code} << ")";
}

Key Char(std::uint8_t code) {
  return {code, 0};
}
Key Ext(std::uint8_t scan_code) {
  return {0, scan_code};
}

// What the fake read() below does, call by call.
struct ReadScript {
  int calls = 0;
  int writer = -1;
  std::string after_first_read;  // written to the pipe once the first read is done
  int fail_call = 0;             // this call (1-based) and later ones fail ...
  int fail_errno = 0;            // ... with this errno
  bool fail_once = false;        // ... or only that one
};
ReadScript script;

ssize_t ScriptedRead(int fd, void* buffer, std::size_t count) {
  ++script.calls;
  const bool failing =
      script.fail_call != 0 &&
      (script.fail_once ? script.calls == script.fail_call : script.calls >= script.fail_call);
  if (failing) {
    errno = script.fail_errno;
    return -1;
  }
  const ssize_t got = RealSystemCalls().read(fd, buffer, count);
  if (script.calls == 1 && !script.after_first_read.empty()) {
    EXPECT_TRUE(
        SysWriteAll(script.writer, script.after_first_read.data(), script.after_first_read.size()));
  }
  return got;
}

// A poll() that fails with `poll_errno`, `poll_failures` times (-1: always).
int poll_errno = 0;
int poll_failures = 0;
int polls = 0;

int FailingPoll(pollfd* descriptors, nfds_t count, int timeout_ms) {
  ++polls;
  if (poll_failures != 0) {
    if (poll_failures > 0) --poll_failures;
    errno = poll_errno;
    return -1;
  }
  return RealSystemCalls().poll(descriptors, count, timeout_ms);
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    keyboard_.fd = fds[0];
    writer_ = fds[1];
    script = ReadScript{};
    script.writer = writer_;
  }
  void TearDown() override {
    ::close(keyboard_.fd);
    if (writer_ >= 0) ::close(writer_);
  }

  void Type(std::string_view bytes) {
    ASSERT_TRUE(SysWriteAll(writer_, bytes.data(), bytes.size()));
  }
  void CloseWriter() {
    ::close(writer_);
    writer_ = -1;
  }
  void UseScriptedRead() { calls_->read = ScriptedRead; }

  // The next key, or nothing at end of input.
  std::vector<Key> Next() {
    std::uint8_t code = 0xEE, scan_code = 0xEE;
    if (!NextKey(keyboard_, code, scan_code)) return {};
    return {Key{code, scan_code}};
  }

  Keyboard keyboard_;
  int writer_ = -1;
  ScopedSystemCalls calls_;
};

TEST_F(KeyboardTest, KeysTypedAheadComeOutOneByOne) {
  // More than the reader holds at once, with a sequence across the boundary.
  const std::string x62(62, 'x');
  Type("a\033[Bb\xC3\xA9\033OP" + x62 + "\033[A" + "y");
  EXPECT_EQ(Next(), std::vector{Char('a')});
  EXPECT_EQ(Next(), std::vector{Ext(kScanDown)});
  EXPECT_EQ(Next(), std::vector{Char('b')});
  EXPECT_EQ(Next(), std::vector{Char(130)});
  EXPECT_EQ(Next(), std::vector{Ext(kScanOtherKey)});
  for (int i = 0; i < 62; ++i) ASSERT_EQ(Next(), std::vector{Char('x')}) << i;
  EXPECT_EQ(Next(), std::vector{Ext(kScanUp)});
  EXPECT_EQ(Next(), std::vector{Char('y')});
}

TEST_F(KeyboardTest, DroppedBytesAreSkipped) {
  Type(
      "\033[99~\xFF"
      "a");
  EXPECT_EQ(Next(), std::vector{Char('a')});
}

TEST_F(KeyboardTest, LoneEscapeComesOutAfterTheShortWait) {
  Type("\033");
  EXPECT_EQ(Next(), std::vector{Char(kEscape)});
  // The key typed later is a key of its own, not Alt with it.
  Type("q");
  EXPECT_EQ(Next(), std::vector{Char('q')});
}

// The second part arrives in a read of its own, while the first waits.
TEST_F(KeyboardTest, SequenceSplitAcrossReadsIsOneKey) {
  struct Case {
    std::string_view first, second;
    Key key;
  };
  const Case cases[] = {
      {"\033", "[A", Ext(kScanUp)},
      {"\033[1;5", "C", Ext(kScanCtrlRight)},
      {"\033", "OP", Ext(kScanOtherKey)},
      {"\xC3", "\xA9", Char(130)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + std::string(c.second));
    script = ReadScript{};
    script.writer = writer_;
    script.after_first_read = std::string(c.second);
    UseScriptedRead();
    Type(c.first);
    EXPECT_EQ(Next(), std::vector{c.key});
    EXPECT_EQ(script.calls, 2);
    Type("z");
    EXPECT_EQ(Next(), std::vector{Char('z')});
  }
}

TEST_F(KeyboardTest, EndOfInputComesAfterTheHeldKeys) {
  Type("ab\033");
  CloseWriter();
  EXPECT_EQ(Next(), std::vector{Char('a')});
  EXPECT_EQ(Next(), std::vector{Char('b')});
  EXPECT_EQ(Next(), std::vector{Char(kEscape)});
  EXPECT_EQ(Next(), std::vector<Key>{});
  EXPECT_EQ(Next(), std::vector<Key>{});
}

TEST_F(KeyboardTest, IncompleteSequenceAtTheEndIsDecodedAsItStands) {
  Type("a\033[");
  CloseWriter();
  EXPECT_EQ(Next(), std::vector{Char('a')});
  EXPECT_EQ(Next(), std::vector{Ext(kScanOtherKey)});
  EXPECT_EQ(Next(), std::vector<Key>{});
}

TEST_F(KeyboardTest, UnfinishedSequenceAtTheEndIsDropped) {
  Type("\033[1;5");
  CloseWriter();
  EXPECT_EQ(Next(), std::vector<Key>{});
}

TEST_F(KeyboardTest, ReadErrorsEndInputExceptTryAgain) {
  struct Case {
    int error;
    bool ends;
  };
  const Case cases[] = {{EIO, true}, {EBADF, true}, {EAGAIN, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    keyboard_.held.clear();
    keyboard_.held_at = 0;
    keyboard_.ended = false;
    script = ReadScript{};
    script.writer = writer_;
    // The first read takes "ab"; the second, with "z" waiting, fails.
    script.after_first_read = "z";
    script.fail_call = 2;
    script.fail_errno = c.error;
    script.fail_once = true;
    UseScriptedRead();
    Type("ab");
    EXPECT_EQ(Next(), std::vector{Char('a')});
    EXPECT_EQ(Next(), std::vector{Char('b')});
    if (c.ends) {
      EXPECT_EQ(Next(), std::vector<Key>{});
      EXPECT_FALSE(IsFailurePending());  // a hung-up terminal is an end, not a failure
      // The "z" is still in the pipe; take it so the next case starts clean.
      char z;
      ASSERT_EQ(::read(keyboard_.fd, &z, 1), 1);
    } else {
      EXPECT_EQ(Next(), std::vector{Char('z')});
    }
  }
}

// A wait for keys that fails is no end of input and no endless wait: the keys
// are read without it, and an interrupted wait is made again.
TEST_F(KeyboardTest, FailedWaitForKeysStillReadsThem) {
  struct Case {
    int error;
    int failures;
    int polls;
  };
  const Case cases[] = {{EIO, -1, 1}, {ENOMEM, -1, 1}, {EINTR, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    poll_errno = c.error;
    poll_failures = c.failures;
    polls = 0;
    calls_->poll = FailingPoll;
    Type("a");
    EXPECT_EQ(Next(), std::vector{Char('a')});
    EXPECT_EQ(polls, c.polls);
  }
  CloseWriter();
  EXPECT_EQ(Next(), std::vector<Key>{});
}

// Keys from no terminal are a line of text: every key until the writer
// closes, as a script's pipe gives them.
class LineKeysTest : public KeyboardTest {
 protected:
  void SetUp() override {
    keyboard_ = Keyboard{};
    KeyboardTest::SetUp();
    keyboard_.from_terminal = false;
  }

  std::vector<Key> AllKeys(std::string_view bytes) {
    Type(bytes);
    CloseWriter();
    std::vector<Key> keys;
    for (std::vector<Key> key = Next(); !key.empty() && keys.size() < 100; key = Next()) {
      keys.push_back(key[0]);
    }
    return keys;
  }
};

TEST_F(LineKeysTest, LineEndsAreEnterAndTheEndAfterABegunLineIsOneMore) {
  const Key enter = Char(kCarriageReturn);
  struct Case {
    std::string_view bytes;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"a\nb\n", {Char('a'), enter, Char('b'), enter}},
      {"a\r\nb\r\n", {Char('a'), enter, Char('b'), enter}},
      {"a\rb", {Char('a'), enter, Char('b'), enter}},
      // Only the LF right after a CR belongs to it.
      {"\r\n\n", {enter, enter}},
      {"\n", {enter}},
      {"", {}},
      {"ab", {Char('a'), Char('b'), enter}},
      {"a\x1b[A", {Char('a'), Ext(kScanUp), enter}},
      // An Escape before the line end does not take it as Alt.
      {"a\x1b\nb", {Char('a'), Char(kEscape), enter, Char('b'), enter}},
      {"a\x1b\r\nb", {Char('a'), Char(kEscape), enter, Char('b'), enter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    TearDown();
    SetUp();
    EXPECT_EQ(AllKeys(c.bytes), c.keys);
  }
}

// Keys given as text (the message on the command line) are held from the
// start with the input ended: the same line as from a pipe, however long,
// without a read or a wait.
TEST_F(LineKeysTest, GivenKeysAreALineWithoutReads) {
  calls_->read = [](int, void*, std::size_t) -> ssize_t {
    ADD_FAILURE() << "read";
    errno = EIO;
    return -1;
  };
  calls_->poll = [](pollfd*, nfds_t, int) {
    ADD_FAILURE() << "poll";
    errno = EIO;
    return -1;
  };
  keyboard_.held = std::string(100, 'x') + "\x1b\n\x1b[A\xC3";
  keyboard_.ended = true;
  std::vector<Key> expected(100, Char('x'));
  // The Escape before the line end is the key; the half character at the end
  // is dropped; the begun line gets its Enter.
  for (const Key key : {Char(kEscape), Char(kCarriageReturn), Ext(kScanUp), Char(kCarriageReturn)})
    expected.push_back(key);
  std::vector<Key> keys;
  for (std::vector<Key> key = Next(); !key.empty() && keys.size() < 200; key = Next()) {
    keys.push_back(key[0]);
  }
  EXPECT_EQ(keys, expected);
}

// What follows the line end stays unread for whoever reads the input next.
TEST_F(LineKeysTest, ReadsNothingAfterTheLineEnd) {
  Type("hi\nrest");
  for (const Key key : {Char('h'), Char('i'), Char(kCarriageReturn)})
    EXPECT_EQ(Next(), std::vector{key});
  char rest[8];
  EXPECT_EQ(::read(keyboard_.fd, rest, sizeof rest), 4);
}

// A read that fails ends the line without an Enter: a line cut short is not
// taken as whole.
TEST_F(LineKeysTest, AFailedReadEndsWithoutEnter) {
  script.fail_call = 3;
  script.fail_errno = EIO;
  UseScriptedRead();
  Type("abc");  // one byte a read: the third read fails with "c" waiting
  EXPECT_EQ(Next(), std::vector{Char('a')});
  EXPECT_EQ(Next(), std::vector{Char('b')});
  EXPECT_EQ(Next(), std::vector<Key>{});
  EXPECT_EQ(TakeFailure(), FailureFromErrno(EIO));
}

}  // namespace
}  // namespace mirvak
