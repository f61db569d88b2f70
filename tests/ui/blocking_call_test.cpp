/*
 * Runs work through run_blocking_call, which moves it to another thread while the caller waits in
 * an event loop, and checks that the result or the exception comes back to the caller. Because
 * that loop still delivers events, timers fire and one call can start inside another, yet clicks
 * reach only windows that asked for them. The tests use this by queuing a timer first: it can't
 * fire until the call is waiting.
 */
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "blocking_call.h"
#include "errors.h"
#include "local_http_server.h"

namespace tallemor {
namespace {

TEST(BlockingCall, ReturnsTheResultOnTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  std::thread::id worker;
  const std::string result = run_blocking_call([&worker] {
    worker = std::this_thread::get_id();
    return std::string("done");
  });
  EXPECT_EQ(result, "done");
  EXPECT_NE(worker, caller);
}

TEST(BlockingCall, RethrowsTheWorkFailureWithItsKind) {
  // The exact type must survive the change of thread, since callers choose their handling by it.
  // This work returns int, the one below returns nothing, so both forms are covered.
  EXPECT_THROW(run_blocking_call([]() -> int { throw ConnectionFailure("refused"); }), ConnectionFailure);
  try {
    run_blocking_call([] { throw std::out_of_range("index 9"); });
    FAIL() << "no exception";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "index 9");
  }
}

TEST(BlockingCall, TimersKeepFiringWhileTheWorkRuns) {
  std::atomic<bool> finished{false};
  int ticks_during_work = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!finished) {
      ++ticks_during_work;
    }
  });
  // At 5 ms a tick, 300 ms of work leaves room for about 60. Asking for more than 2 keeps the test
  // steady on a busy machine.
  timer.start(5);
  run_blocking_call([&finished] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    finished = true;
  });
  EXPECT_GT(ticks_during_work, 2);
}

TEST(BlockingCall, NestsInsideAnotherCallsWaitingLoop) {
  // A timer that fires while one call waits may start another.
  int inner = 0;
  // The inner call starts while the outer work sleeps for 100 ms, and each must return its own
  // value.
  QTimer::singleShot(0, [&inner] { inner = run_blocking_call([] { return 2; }); });
  const int outer = run_blocking_call([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 1;
  });
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner, 2);
}

TEST(BlockingCall, OnlyWindowsThatAskForItTakeClicksWhileTheWorkRuns) {
  QPushButton elsewhere(QStringLiteral("Elsewhere"));
  QPushButton own_button(QStringLiteral("Own"));
  accept_input_during_blocking_calls(&own_button);
  elsewhere.show();
  own_button.show();
  int elsewhere_clicks = 0;
  int own_clicks = 0;
  QObject::connect(&elsewhere, &QPushButton::clicked, [&] { ++elsewhere_clicks; });
  QObject::connect(&own_button, &QPushButton::clicked, [&] { ++own_clicks; });

  // The clicks come from the waiting loop while the work is held, and then let it finish.
  testing::RequestGate gate;
  std::atomic<bool> work_done{false};
  bool clicked_during_work = false;
  // The work is held at the gate until this timer releases it, so the clicks can't come too late.
  // If the waiting loop ran no timers, the test would hang.
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(&elsewhere, Qt::LeftButton);
    QTest::mouseClick(&own_button, Qt::LeftButton);
    // Records that the work was still held after both clicks; otherwise the counts would say
    // nothing about blocking.
    clicked_during_work = !work_done;
    gate.release();
  });
  run_blocking_call([&] {
    gate.hold();
    work_done = true;
  });
  // Gives a click that was merely postponed time to arrive, so that the zero below means dropped
  // and not delayed.
  QTest::qWait(50);

  EXPECT_TRUE(clicked_during_work);
  EXPECT_EQ(elsewhere_clicks, 0);
  EXPECT_EQ(own_clicks, 1);
}

}  // namespace
}  // namespace tallemor
