// The stop-signal handler in a child process that waits on its input: the
// lines of the first signal, the run going on afterwards, the immediate exit
// on a second one, and the default action before the handler is installed.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>

#include "app/child_process.h"
#include "app/run_program.h"
#include "test_names.h"

namespace {

// The tests drive a child process by its output: they wait for "ready", which it prints only after
// installing the handler, and then send signals. The second line here is the last thing the
// handler prints for a first signal, so waiting for it shows that the signal has been dealt with.
const std::string stop_lines =
    "velkor will exit once the current class is finished.\n"
    "press ^C again to exit immediately\n";

struct first_signal_case {
  const char* name;
  const char* print_mode;
  int signal_number;
  // Compared exactly, so the compact cases start with the extra newline that the full ones must
  // not have.
  std::string lines;  // what the handler prints
};
void PrintTo(const first_signal_case& c, std::ostream* os) { *os << c.name; }

class FirstSignal : public testing::TestWithParam<first_signal_case> {};

TEST_P(FirstSignal, PrintsItsLinesAndTheRunGoesOn) {
  const first_signal_case& c = GetParam();
  scratch_dir dir;
  child_process child(STOP_SIGNAL_CHILD, {c.print_mode}, dir.path());
  ASSERT_TRUE(child.wait_for("ready\n"));
  child.send(c.signal_number);
  ASSERT_TRUE(child.wait_for("press ^C again to exit immediately\n")) << child.out();
  // Only now may the input close: end of input makes the child print its counter and exit, so
  // closing it earlier could end the child before the signal arrives.
  child.close_input();
  child.finish();
  EXPECT_EQ(child.signal(), 0);
  EXPECT_EQ(child.exit_code(), 0);
  EXPECT_EQ(child.out(), "ready\n" + c.lines + "quit=1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, FirstSignal,
    testing::Values(first_signal_case{"sigint_full", "full", SIGINT, "received signal \"SIGINT\"\n" + stop_lines},
                    first_signal_case{"sigterm_full", "full", SIGTERM, "received signal \"SIGTERM\"\n" + stop_lines},
                    first_signal_case{"sigint_compact", "compact", SIGINT,
                                      "\nreceived signal \"SIGINT\"\n" + stop_lines},
                    first_signal_case{"sigterm_compact", "compact", SIGTERM,
                                      "\nreceived signal \"SIGTERM\"\n" + stop_lines}),
    name_field{});

struct second_signal_case {
  const char* name;
  const char* print_mode;
  int first, second;
  // Compared with the end of the output only.
  const char* before_exit;  // what the second signal prints
};
void PrintTo(const second_signal_case& c, std::ostream* os) { *os << c.name; }

class SecondSignal : public testing::TestWithParam<second_signal_case> {};

// The child still waits on its open input, so only the handler can end it.
TEST_P(SecondSignal, ExitsAtOnceWithCodeOne) {
  const second_signal_case& c = GetParam();
  scratch_dir dir;
  child_process child(STOP_SIGNAL_CHILD, {c.print_mode}, dir.path());
  ASSERT_TRUE(child.wait_for("ready\n"));
  child.send(c.first);
  // Signals of the same number do not queue, so a second SIGINT sent while the first is pending
  // would be lost; the wait keeps them apart.
  ASSERT_TRUE(child.wait_for("press ^C again to exit immediately\n")) << child.out();
  child.send(c.second);
  child.finish();
  // No ending signal together with code 1 means that the handler itself ended the process, not the
  // default action.
  EXPECT_EQ(child.signal(), 0);
  EXPECT_EQ(child.exit_code(), 1);
  const std::string tail = c.before_exit;
  // Guards the subtraction below, which would wrap around if the output were shorter than the
  // tail.
  ASSERT_GE(child.out().size(), tail.size());
  EXPECT_EQ(child.out().substr(child.out().size() - tail.size()), tail) << child.out();
  // The counter line belongs to the child's normal end, which must not be reached.
  EXPECT_EQ(child.out().find("quit="), std::string::npos);
}

// The compact case starts its tail with the end of the first signal's text, which pins down the
// blank line between the two messages.
INSTANTIATE_TEST_SUITE_P(
    Signals, SecondSignal,
    testing::Values(second_signal_case{"sigint_sigint", "full", SIGINT, SIGINT, "\nvelkor will exit NOW!\n"},
                    second_signal_case{"sigint_sigterm", "full", SIGINT, SIGTERM, "\nvelkor will exit NOW!\n"},
                    second_signal_case{"sigterm_sigint_compact", "compact", SIGTERM, SIGINT,
                                       "immediately\n\nvelkor will exit NOW!\n"}),
    name_field{});

// The child waits on its input here too, so the signal alone ends it, and no handler text may
// follow "ready".
TEST(StopSignals, DefaultActionBeforeTheHandlerIsInstalled) {
  scratch_dir dir;
  child_process child(STOP_SIGNAL_CHILD, {"none"}, dir.path());
  ASSERT_TRUE(child.wait_for("ready\n"));
  child.send(SIGINT);
  child.finish();
  EXPECT_EQ(child.signal(), SIGINT);
  EXPECT_EQ(child.out(), "ready\n");
}

}  // namespace
