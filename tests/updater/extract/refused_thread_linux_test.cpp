// A system that refuses a thread half-way through starting an extraction's
// threads (a user at their limit of processes, memory run out): what was
// started must end, and the refusal must reach the caller as a failure, not
// crash the launcher or leave it waiting for ever.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>

#include "chunk_stages.h"
#include "release_manifest.h"
#include "safe_extract.h"
#include "streamed_copy.h"
#include "temp_dir.h"
#include "worker_pool.h"

namespace tallemor {
namespace {

// What `start` did, run in a process of its own as a user nobody else is, so
// that the system's limit of that user's threads lets exactly one more thread
// start: "refused" when it threw for a refused thread, "started" when it
// did not; else how the process ended (crashed, or hung until its alarm).
std::string with_one_more_thread_allowed(const std::function<void()>& start) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(pipe_ends[0]);
    // Only so a hang fails the test instead of stalling it.
    ::alarm(60);
    std::string told = "could not become a user of its own";
    // A user of this process alone: the limit counts that user's threads.
    const auto own_user = static_cast<uid_t>(200000 + ::getpid());
    const rlimit one_more{2, 2};
    if (::setgroups(0, nullptr) == 0 && ::setgid(own_user) == 0 && ::setuid(own_user) == 0 &&
        ::setrlimit(RLIMIT_NPROC, &one_more) == 0) {
      try {
        start();
        told = "started";
      } catch (const std::system_error&) {
        told = "refused";
      }
    }
    [[maybe_unused]] const auto written = ::write(pipe_ends[1], told.data(), told.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string told;
  char block[256];
  for (ssize_t got; (got = ::read(pipe_ends[0], block, sizeof block)) > 0;) told.append(block, static_cast<std::size_t>(got));
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (told.empty() && WIFSIGNALED(status)) told = "ended by signal " + std::to_string(WTERMSIG(status));
  return told;
}

class RefusedThread : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only root can become a user of its own, and a limit binds no root.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run a process as a user nobody else is";
  }
};

TEST_F(RefusedThread, WorkerPoolEndsTheWorkersItStarted) {
  EXPECT_EQ(with_one_more_thread_allowed([] { WorkerPool pool(3); }), "refused");
}

TEST_F(RefusedThread, StreamedCopyEndsTheStepsItStarted) {
  testing::TempDir dir;
  PlannedMember member;
  member.name = member.relative = "large.pak";
  member.destination = dir / "large.pak";
  // Deflate: an inflating thread starts first, then the writing one.
  member.stat.compression = 8;
  member.stat.size = 1 << 20;
  member.stat.compressed_size = 1 << 10;
  EXPECT_EQ(with_one_more_thread_allowed([&] { StreamedCopy copy(member, nullptr); }), "refused");
}

TEST_F(RefusedThread, ChunkStagesEndTheStepsTheyStarted) {
  testing::TempDir dir;
  const ManifestEntry entry{"large.pak", 1 << 20, {}};
  PlannedMember member;
  member.name = member.relative = "large.pak";
  member.destination = dir / "large.pak";
  member.stat.size = 1 << 20;
  member.signed_entry = &entry;
  // The pool's worker takes the one thread left, so the writing thread is
  // refused; the worker must still end.
  EXPECT_EQ(with_one_more_thread_allowed([&] {
              WorkerPool one_worker(1);
              ChunkStages stages(member, one_worker, 1 << 20, nullptr);
            }),
            "refused");
}

}  // namespace
}  // namespace tallemor
