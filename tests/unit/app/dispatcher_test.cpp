/*
 * Runs the dispatcher with handlers written in the tests and checks the answers. A fresh
 * CommandTable already knows the command names; a test sets handlers for a few of them and moves
 * the table into a Dispatcher together with a pool. Each dispatch hands its Answer to a callback
 * that fulfils a promise, and the test waits on the future. A false from dispatch means the name
 * is unknown, while failures inside a command arrive as error text.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <future>

namespace ksrn {
namespace {

struct Dispatched {
  bool handled;
  Answer answer;
};

// Turns the callback into a blocking call. An unhandled name returns before f.get(), which would
// otherwise wait for an answer that never comes.
Dispatched call(Dispatcher& d, std::string name, Json args = Json::object()) {
  std::promise<Answer> p;
  auto f = p.get_future();
  Call c;
  c.name = std::move(name);
  c.args = std::move(args);
  const bool handled = d.dispatch(std::move(c), [&p](Answer a) { p.set_value(std::move(a)); });
  if (!handled) return {false, Answer::null()};
  return {true, f.get()};
}

class DispatcherTest : public ::testing::Test {
 protected:
  // A fixture member, so it outlives the dispatchers that the test bodies make on it.
  TaskPool pool{"test-pool", 2};
  Dispatcher make(std::function<void(CommandTable&)> install) {
    CommandTable t;
    install(t);
    return Dispatcher(std::move(t), pool);
  }
};

TEST_F(DispatcherTest, TableHoldsEveryCommandAndUnknownNamesAreNotHandled) {
  CommandTable t;
  // The count is taken with no handler installed, so adding or removing a command name means
  // changing it here.
  EXPECT_EQ(t.size(), 92u);
  auto d = make([](CommandTable&) {});
  // Near misses of tc_start: other case, one letter short, one letter long. Names match exactly or
  // not at all.
  for (const char* name : {"TC_START", "tc_star", "tc_startx", "", "x", "a_very_long_command_name_indeed"})
    EXPECT_FALSE(call(d, name).handled) << name;
  EXPECT_EQ(Dispatcher::not_found_text("TC_START"), "Command TC_START not found");
}

TEST_F(DispatcherTest, UnbuiltCommandSaysNotAvailableYet) {
  auto d = make([](CommandTable&) {});
  auto r = call(d, "web_diag");  // async
  ASSERT_TRUE(r.handled);
  EXPECT_EQ(r.answer.error, "web_diag is not available yet");
}

TEST_F(DispatcherTest, ExtractionErrorsNameKeyCommandAndReason) {
  auto d = make([](CommandTable& t) {
    // frame is read before scrub, so a call with both wrong would report frame.
    t.set("tc_seek", [](const Call& c) {
      auto frame = c.arg<uint32_t>("frame");
      auto scrub = c.opt_arg<bool>("scrub");
      return Answer::json(Json::array({frame, scrub.value_or(false)}));
    });
  });
  struct Case {
    Json args;
    std::string error;
  };
  // Arguments that are an array count as having no keys. 4294967296 is 2^32, one more than a u32
  // holds.
  const std::vector<Case> cases = {
      {Json::object(), "invalid args `frame` for command `tc_seek`: command tc_seek missing required key frame"},
      {Json::array(), "invalid args `frame` for command `tc_seek`: command tc_seek missing required key frame"},
      {{{"frame", -1}}, "invalid args `frame` for command `tc_seek`: invalid value: integer `-1`, expected u32"},
      {{{"frame", 1.5}}, "invalid args `frame` for command `tc_seek`: invalid type: floating point `1.5`, expected u32"},
      {{{"frame", 4294967296ull}},
       "invalid args `frame` for command `tc_seek`: invalid value: integer `4294967296`, expected u32"},
      {{{"frame", 3}, {"scrub", "yes"}},
       "invalid args `scrub` for command `tc_seek`: invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(d, "tc_seek", c.args).answer.error, c.error) << c.args.dump();
  EXPECT_EQ(call(d, "tc_seek", {{"frame", 7}}).answer.value, Json::array({7, false}));
  // An explicit null reads like an absent optional argument, so scrub falls back to false.
  EXPECT_EQ(call(d, "tc_seek", {{"frame", 7}, {"scrub", nullptr}}).answer.value, Json::array({7, false}));
}

TEST_F(DispatcherTest, AsyncHandlerRunsOnPoolAndEscapedExceptionBecomesText) {
  auto d = make([](CommandTable& t) {
    // The exception leaves the handler, and its what() comes back after "task failed: ".
    t.set("web_diag", [](const Call&) -> Answer { throw std::runtime_error("boom"); });
    t.set("audio_get", [](const Call&) { return Answer::raw({1, 2, 3}); });
  });
  EXPECT_EQ(call(d, "web_diag").answer.error, "task failed: boom");
  auto raw = call(d, "audio_get").answer;
  EXPECT_EQ(raw.kind, Answer::Kind::Raw);
  EXPECT_EQ(raw.bytes, (Bytes{1, 2, 3}));
}

// Four file dialogs waiting on the user and a measurement running hold no worker: a session save and an
// LTC start still answer before anyone answers a dialog.
TEST_F(DispatcherTest, CommandsThatWaitOnAPersonHoldNoWorker) {
  // Five calls will wait but there are only four workers: if waiting took a worker, the pool would
  // be full and the three quick commands would time out.
  TaskPool four{"test-four", 4};
  std::promise<void> user;
  // Shared, so that all the waiting handlers can wait on the one promise.
  std::shared_future<void> answered = user.get_future().share();
  CommandTable t;
  auto wait_for_user = [answered](const Call&) {
    answered.wait();
    return Answer::null();
  };
  t.set("save_dialog", wait_for_user);
  t.set("ltc_measure", wait_for_user);
  t.set("session_put_light", [](const Call&) { return Answer::null(); });
  t.set("ltc_start_read", [](const Call&) { return Answer::null(); });
  t.set("tc_start", [](const Call&) { return Answer::null(); });
  Dispatcher d(std::move(t), four);
  std::vector<std::future<Answer>> waiting;
  auto start = [&d](const char* name) {
    // On the heap and held by the callback, because start returns while the answer is still to
    // come.
    auto p = std::make_shared<std::promise<Answer>>();
    auto f = p->get_future();
    Call c;
    c.name = name;
    EXPECT_TRUE(d.dispatch(std::move(c), [p](Answer a) { p->set_value(std::move(a)); }));
    return f;
  };
  for (const char* name : {"save_dialog", "save_dialog", "save_dialog", "save_dialog", "ltc_measure"})
    waiting.push_back(start(name));
  for (const char* name : {"session_put_light", "ltc_start_read", "tc_start"}) {
    auto f = start(name);
    EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
  }
  // Checked before the user answers: the quick commands finished while all five were still
  // blocked.
  for (auto& f : waiting) EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // Releases every waiting handler at once; without it the get() calls below would never return.
  user.set_value();
  for (auto& f : waiting) EXPECT_TRUE(f.get().ok());
}

}  // namespace
}  // namespace ksrn
