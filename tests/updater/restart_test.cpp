// The restart's exec, in a child process: the installed program replaces the process with the
// same arguments, and no descriptor of the old run reaches it.
#include "updater/restart.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gmock/gmock.h>

#include "support/update_kit.hpp"

namespace zoplin::updater {
namespace {

TEST(Restart, ExecRunsTheProgramWithTheArgumentsAndNoInheritedDescriptor) {
  test::TempDir dir;
  const auto out = dir.path() / "out";
  const auto program = dir.path() / "zoplin";
  std::ofstream(program) << "#!/bin/sh\n"
                            "{ echo \"$0\"; echo \"$1\"; "
                            "if [ -e /proc/$$/fd/57 ]; then echo leaked; else echo clean; fi; } > "
                         << out.string() << "\n";
  std::filesystem::permissions(program, std::filesystem::perms(0755));

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open("/dev/null", O_RDONLY);  // no close-on-exec
    ::dup2(fd, 57);
    auto r = exec_program(program);
    ::_exit(r ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(out);
  std::string argv0, argv1, fds;
  std::getline(in, argv0);
  std::getline(in, argv1);
  std::getline(in, fds);
  EXPECT_EQ(argv0, program.string());
  // This process's own first argument, whatever ran the test.
  std::ifstream cmdline("/proc/self/cmdline");
  std::string own0, own1;
  std::getline(cmdline, own0, '\0');
  std::getline(cmdline, own1, '\0');
  EXPECT_EQ(argv1, own1);
  EXPECT_EQ(fds, "clean");
}

TEST(Restart, AFailedExecAnswersItsError) {
  auto r = exec_program("/nonexistent/zoplin");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), ::testing::HasSubstr("could not start /nonexistent/zoplin"));
}

}  // namespace
}  // namespace zoplin::updater
