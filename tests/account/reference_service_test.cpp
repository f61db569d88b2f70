// The account client end to end against the reference account service.

#include <gtest/gtest.h>

#include "account_client.h"
#include "errors.h"
#include "reference_service.h"
#include "seed_file.h"
#include "temp_dir.h"

namespace tallemor {
namespace {

using json = nlohmann::json;
using tallemor::testing::TempDir;

// Few hashing rounds keep the many sign-ins here quick; the format and the
// checks are those of the real setting.
constexpr int TEST_ITERATIONS = 1000;

class ReferenceService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rows cover different shapes: 16384 names a Mage, "0x2000" is 8192 and names a Warrior,
    // and "24576" is 8192 + 16384, which makes a Seyan.
    service_.directory().add_account(1001, "mira@example.net", "correct horse",
                                     json::parse(R"([
                                       {"id": 1, "name": "Mira", "level": 40, "gender": "Female", "class_flags": 16384, "online": true},
                                       {"id": 2, "name": "Tor", "level": 7, "gender": "Male", "classFlags": "0x2000"},
                                       {"id": 3, "name": "Sel", "flags": "24576", "online": false},
                                       "Plainname"
                                     ])"));
    service_.directory().add_account(1002, "other@example.net", "other-secret",
                                     json::parse(R"([{"id": 9, "name": "Taken", "class": "Warrior", "online": 1}])"));
    // Accounts are added before the start and login_url is asked for after it; the seed test below
    // keeps the same order.
    service_.start();
    tallemor::testing::write_file(base_ / "launcher.properties",
                                  "# local reference service\naccountApiUrl=" + service_.login_url() +
                                      "\naccountApiTimeout=8000\n");
  }

  // Returns the message of an AccountServiceError, or "no failure" when the call succeeds, so a
  // missing error shows up as a text mismatch. An exception of another type passes through and
  // fails the test.
  template <typename Call>
  std::string service_error_of(Call&& call) {
    try {
      call();
    } catch (const AccountServiceError& error) {
      return error.what();
    }
    return "no failure";
  }

  // One line per record lets whole lists be compared at once; a null id reads as None.
  std::vector<std::string> describe(const std::vector<CharacterRecord>& records) {
    std::vector<std::string> lines;
    for (const auto& r : records) {
      lines.push_back(display_text(r.id) + " " + r.name + " " + display_text(r.level) + " " + r.class_name + " " +
                      display_text(r.gender) + (r.online ? " online" : ""));
    }
    return lines;
  }

  // Declared before the service, so the folder is destroyed after it.
  TempDir base_;
  reference::ReferenceAccountService service_{TEST_ITERATIONS};
};

TEST_F(ReferenceService, SignInGivesTheAccountAndItsCharactersOfEveryShape) {
  auto [account_id, records] = fetch_account_characters(base_.path(), "mira@example.net", "correct horse");
  EXPECT_EQ(account_id, 1001);
  // Sel and Plainname were seeded without level or gender, so the client's defaults, 1 and
  // Unknown, appear.
  EXPECT_EQ(describe(records), (std::vector<std::string>{"1 Mira 40 Mage Female online", "2 Tor 7 Warrior Male",
                                                         "3 Sel 1 Seyan Unknown", "None Plainname 1 Adventurer Unknown"}));

  // A wrong password and an unknown address give the same text, so the answer does not tell which
  // addresses have accounts.
  EXPECT_EQ(service_error_of([&] { fetch_account_characters(base_.path(), "mira@example.net", "wrong"); }),
            "Invalid email or password.");
  EXPECT_EQ(service_error_of([&] { fetch_account_characters(base_.path(), "nobody@example.net", "correct horse"); }),
            "Invalid email or password.");
  EXPECT_EQ(service_error_of([&] { fetch_account_characters(base_.path(), "mira@example.net", ""); }),
            "Email and password are required.");
}

// A refused change comes back as an ordinary reply with ok set to false, whereas a failed sign-in
// raises AccountServiceError. The checks below meet both.
TEST_F(ReferenceService, CharactersAreCreatedAndDeletedWithRealisticRefusals) {
  const std::string email = "mira@example.net", password = "correct horse";
  json created = create_account_character(base_.path(), email, password, "Quill", "Warrior", "Male");
  ASSERT_EQ(created["ok"], true) << created.dump();
  const auto records = normalize_character_records(created["characters"]);
  // Four seeded characters plus the new one, which comes last.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records.back().name, "Quill");
  EXPECT_EQ(records.back().class_name, "Warrior");
  EXPECT_EQ(records.back().level, 1);
  EXPECT_EQ(records.back().gender, "Male");
  const std::int64_t quill = records.back().id.get<std::int64_t>();

  // Names clash regardless of case, as quill does with Quill, and across accounts, as Taken
  // belongs to the other one. Xy is one letter short of the minimum. The Newname rows have an
  // acceptable name, so the class or the gender is what gets refused.
  struct Refusal {
    std::string name, class_name, gender, message;
  } refusals[] = {
      {"quill", "Mage", "Female", "The name quill is already taken."},
      {"Taken", "Mage", "Female", "The name Taken is already taken."},
      {"J\xC3\xB6rg", "Mage", "Female", "Character names must be 3 to 16 letters from A to Z."},
      {"Xy", "Mage", "Female", "Character names must be 3 to 16 letters from A to Z."},
      {"Dragon\xF0\x9F\x90\x89", "Mage", "Female", "Character names must be 3 to 16 letters from A to Z."},
      {"Newname", "Seyan", "Female", "New characters are Warriors or Mages."},
      {"Newname", "Mage", "Other", "Choose Male or Female."},
  };
  for (const auto& r : refusals) {
    json reply = create_account_character(base_.path(), email, password, r.name, r.class_name, r.gender);
    EXPECT_EQ(reply["ok"], false) << r.name;
    EXPECT_EQ(reply["message"], r.message) << r.name;
    EXPECT_FALSE(reply.contains("characters"));
  }

  // The reply does not reveal that the character exists elsewhere.
  json unknown = delete_account_character(base_.path(), email, password, 9);  // another account's character
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_EQ(unknown["message"], "There is no character 9 on this account.");
  // Mira was seeded as online, which blocks the deletion.
  json online = delete_account_character(base_.path(), email, password, 1);
  EXPECT_EQ(online["ok"], false);
  EXPECT_EQ(online["message"], "Mira is in the game right now. Log out before deleting.");

  json deleted = delete_account_character(base_.path(), email, password, quill);
  EXPECT_EQ(deleted["ok"], true);
  EXPECT_EQ(deleted["message"], "Quill was deleted.");
  EXPECT_EQ(normalize_character_records(deleted["characters"]).size(), 4u);
  EXPECT_EQ(service_error_of([&] { delete_account_character(base_.path(), email, "wrong", 2); }),
            "Invalid email or password.");
  // Character 2 must survive the call with the wrong password, so the count stays at 5 - 1 = 4.
  EXPECT_EQ(fetch_account_characters(base_.path(), email, password).second.size(), 4u);
}

TEST_F(ReferenceService, PasswordAndEmailChangesTakeEffect) {
  // This password takes 6 bytes but has only 5 characters, because its second letter needs two
  // bytes. The minimum of 6 therefore has to count characters.
  json weak = change_account_password(base_.path(), "mira@example.net", "correct horse", "f\xC3\xBCnf5");
  EXPECT_EQ(weak["ok"], false);
  EXPECT_EQ(weak["message"], "Password must be at least 6 characters long.");
  json same = change_account_password(base_.path(), "mira@example.net", "correct horse", "correct horse");
  EXPECT_EQ(same["ok"], false);
  EXPECT_EQ(same["message"], "The new password is the same as the current one.");

  // Six characters in 9 bytes, so just long enough. The literal is split because a hex escape
  // takes in every hex digit that follows and would swallow the 5.
  json changed_password = change_account_password(base_.path(), "mira@example.net", "correct horse", "s\xC3\xAFx\xE2\x82\xAC" "5!");
  EXPECT_EQ(changed_password, json::parse(R"({"ok": true, "message": "Your password was changed."})"));
  EXPECT_EQ(service_error_of([&] { fetch_account_characters(base_.path(), "mira@example.net", "correct horse"); }),
            "Invalid email or password.");
  const std::string password = "s\xC3\xAFx\xE2\x82\xAC" "5!";
  EXPECT_EQ(fetch_account_characters(base_.path(), "mira@example.net", password).first, 1001);

  // This refusal puts its text under "error" and has no "message", so code that reads only
  // "message" would find nothing to show.
  json invalid = change_account_email(base_.path(), "mira@example.net", password, "mira-at-example");
  EXPECT_EQ(invalid["ok"], false);
  EXPECT_FALSE(invalid.contains("message"));
  EXPECT_EQ(invalid["error"], "That is not a valid email address.");
  // Addresses match regardless of case, both for this clash and for the sign-in as MIRA below.
  json taken = change_account_email(base_.path(), "mira@example.net", password, "OTHER@example.net");
  EXPECT_EQ(taken["ok"], false);
  EXPECT_EQ(taken["message"], "That email address belongs to another account.");

  json changed = change_account_email(base_.path(), "MIRA@example.net", password, "mira@example.org");
  EXPECT_EQ(changed["ok"], true);
  EXPECT_EQ(changed["email"], "mira@example.org");
  EXPECT_EQ(fetch_account_characters(base_.path(), "mira@example.org", password).first, 1001);
  EXPECT_EQ(service_error_of([&] { fetch_account_characters(base_.path(), "mira@example.net", password); }),
            "Invalid email or password.");
}

// The two replies are compared whole, so no extra key may give the difference away. Only the
// directory's own list shows that the request for the unknown address was not recorded.
TEST_F(ReferenceService, ResetRequestsNeverRevealWhetherAnAccountExists) {
  json known = request_account_password_reset(base_.path(), "other@example.net");
  json unknown = request_account_password_reset(base_.path(), "ghost@example.net");
  EXPECT_EQ(known, unknown);
  EXPECT_EQ(known["ok"], true);
  EXPECT_EQ(known["message"], "If an account uses that address, a reset link is on its way.");
  EXPECT_EQ(service_error_of([&] { request_account_password_reset(base_.path(), "not an email"); }),
            "A valid email address is required.");
  EXPECT_EQ(service_.directory().password_reset_requests(), std::vector<std::string>{"other@example.net"});
}

// The count spans accounts: Mira on the first and Taken on the second. Sel is seeded as false and
// Tor has no online key.
TEST_F(ReferenceService, TheOnlinePageCountsCharactersInTheGame) {
  EXPECT_EQ(fetch_online_player_count_from(service_.online_url()), 2);
}

// Uses its own service instead of the fixture, so the directory holds only what the seed file
// supplies.
TEST(ReferenceSeed, TheDemoAccountSignsInWithCharactersOfSeveralClasses) {
  reference::ReferenceAccountService service(TEST_ITERATIONS);
  reference::load_seed_file(TALLEMOR_DEMO_SEED, service.directory());
  service.start();
  TempDir base;
  tallemor::testing::write_file(base / "launcher.properties", "accountApiUrl=" + service.login_url() + "\n");
  auto [account_id, records] = fetch_account_characters(base.path(), "demo@example.net", "tallemor-demo");
  EXPECT_EQ(account_id, 1001);
  std::vector<std::string> classes;
  for (const auto& record : records) classes.push_back(record.name + ": " + record.class_name);
  EXPECT_EQ(classes, (std::vector<std::string>{"Aldric: Arch Warrior", "Brisa: Mage", "Corvin: Seyan",
                                               "Dagny: Arch Monk", "Fenna: Jin", "Eskil: Hunter",
                                               "Grimwald: Adventurer"}));
  EXPECT_EQ(fetch_online_player_count_from(service.online_url()), 1);
}

// Each seed must raise a std::runtime_error whose message contains the given fragment. In the last
// one the two addresses differ only in the case of one letter and still count as the same.
TEST(ReferenceSeed, MalformedSeedsAreRefusedWithTheirProblem) {
  TempDir dir;
  struct Case {
    const char* text;
    const char* problem;
  } cases[] = {
      {"[]", "\"accounts\" list"},
      {R"({"accounts": [{"email": "a@b.cd", "password": "x"}]})", "account_id"},
      {R"({"accounts": [{"account_id": 1, "email": "a@b.cd"}]})", "password"},
      {R"({"accounts": [{"account_id": 1, "email": "a@b.cd", "password": "x", "characters": [{"id": 1}]}]})",
       "no name"},
      {R"({"accounts": [{"account_id": 1, "email": "a@b.cd", "password": "x"},
                        {"account_id": 2, "email": "A@b.cd", "password": "y"}]})",
       "email used twice"},
  };
  for (const auto& c : cases) {
    tallemor::testing::write_file(dir / "seed.json", c.text);
    reference::AccountDirectory directory(TEST_ITERATIONS);
    try {
      reference::load_seed_file(dir / "seed.json", directory);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.problem), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace tallemor
