/*
 * Tests the prompts and messages of the file functions: AskUserYesNo, ShowFileMessage and
 * SelectFileFromUser, in command-line and window modes. On the command line a question is answered
 * from standard input, so TerminalOnStdin puts the slave side of a pseudo-terminal on descriptor 0
 * and the test types the answer into the master side. In window mode the same calls go to the
 * FakeFileView registered with SetFileView. The fixture starts each test in command-line mode with
 * no view, and clears the view again afterwards so no fake outlives its registration.
 */
#include "protocol/file_ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <unistd.h>

#include "state/main_state.h"
#include "tests/protocol_files/fake_views.h"

namespace {

// Puts a terminal on standard input for the life of the object; the test types into its other end.
class TerminalOnStdin {
public:
  TerminalOnStdin() {
    // If openpty fails, saved_ stays -1, ok() returns false and the test is skipped.
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
      return;
    // The real standard input is kept in saved_ and put back by the destructor.
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(slave_, STDIN_FILENO);
    // Clears end-of-file and error flags left on stdin by earlier reads, so the stdio reader
    // starts afresh on the new descriptor.
    std::clearerr(stdin);
  }
  ~TerminalOnStdin() {
    // Standard input is restored before the pseudo-terminal descriptors are closed, so descriptor
    // 0 never refers to a closed terminal.
    if (saved_ >= 0) {
      ::dup2(saved_, STDIN_FILENO);
      ::close(saved_);
    }
    std::clearerr(stdin);
    if (slave_ >= 0)
      ::close(slave_);
    CloseMaster();
  }
  bool ok() const { return saved_ >= 0; }
  void Type(const std::string &text) {
    // As an ASSERT inside a void helper, a failed or short write ends only Type, not the whole
    // test.
    ASSERT_EQ(::write(master_, text.data(), text.size()), ssize_t(text.size()));
  }
  // Closing the master early ends the input seen on the slave side, which ClosedTerminalAnswersYes
  // relies on.
  void CloseMaster() {
    if (master_ >= 0)
      ::close(master_);
    master_ = -1;
  }

private:
  int master_ = -1, slave_ = -1, saved_ = -1;
};

class FileUi : public ::testing::Test {
protected:
  void SetUp() override {
    Main().gui = 0;
    SetFileView(nullptr);
  }
  void TearDown() override { SetFileView(nullptr); }
};

TEST_F(FileUi, CommandLineQuestionOnATerminal) {
  struct Case {
    const char *typed;
    bool answer;
  };
  // Only the final answer and the printed prompt are checked. The third case must come out No
  // after two lines that are not a plain yes.
  const Case cases[] = {{"y\n", true}, {"N\n", false}, {"maybe\n\nno\n", false}, {"yes\n", true}};
  for (const auto &c : cases) {
    TerminalOnStdin terminal;
    if (!terminal.ok())
      GTEST_SKIP() << "no pseudo-terminal";
    terminal.Type(c.typed);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(AskUserYesNo("Do you want to encrypt parameter file ?", "Parameter file encryption"), c.answer)
        << c.typed;
    const std::string prompt = ::testing::internal::GetCapturedStdout();
    // The question text must reach standard output as the prompt.
    EXPECT_NE(prompt.find("Do you want to encrypt parameter file ?"), std::string::npos);
  }
}

TEST_F(FileUi, ClosedTerminalAnswersYes) {
  TerminalOnStdin terminal;
  if (!terminal.ok())
    GTEST_SKIP() << "no pseudo-terminal";
  terminal.CloseMaster();
  ::testing::internal::CaptureStdout();
  // With the terminal's other end closed there is no answer to read, and the result is Yes.
  EXPECT_TRUE(AskUserYesNo("q", "t"));
  ::testing::internal::GetCapturedStdout();
}

TEST_F(FileUi, WithoutATerminalTheAnswerIsYes) {
  const int saved = ::dup(STDIN_FILENO);
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, STDIN_FILENO);
  // /dev/null is not a terminal, so the question gets Yes.
  const bool answer = AskUserYesNo("q", "t");
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(null);
  EXPECT_TRUE(answer);
}

TEST_F(FileUi, MessagesGoWhereTheModeSays) {
  FakeFileView view;
  SetFileView(&view);
  // Command line: errors to stderr, notices to stdout unless quiet; the window view is not used.
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  ShowFileMessage(FileMessage::kError, "E\n");
  ShowFileMessage(FileMessage::kNotice, "N\n");
  // Quiet hides notices but not errors, which still go to standard error.
  Main().quiet = 1;
  ShowFileMessage(FileMessage::kNotice, "hidden\n");
  ShowFileMessage(FileMessage::kError, "E2\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "N\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "E\nE2\n");
  EXPECT_TRUE(view.messages.empty());
  // The command line has no file dialog, so the selection is empty.
  EXPECT_EQ(SelectFileFromUser({}), std::nullopt);

  // Window: every message is a popup, also with quiet.
  Main().gui = 1;
  // dialogAnswer is the path the fake returns from its dialog.
  view.dialogAnswer = "/x/y.xml";
  ShowFileMessage(FileMessage::kNotice, "N\n");
  ShowFileMessage(FileMessage::kError, "E\n");
  EXPECT_EQ(view.messages, (std::vector<std::string>{"N\n", "E\n"}));
  EXPECT_EQ(SelectFileFromUser({}), "/x/y.xml");
  // With answerYes false, the fake view answers No to the question.
  view.answerYes = false;
  EXPECT_FALSE(AskUserYesNo("q", "t"));
}

} // namespace
