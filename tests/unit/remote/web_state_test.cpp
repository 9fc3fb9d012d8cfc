// The remote page's show state: a document kept as given, whose transport head may be replaced on its own when
// the document came with it.
#include "remote/web_state.h"

#include <gtest/gtest.h>

namespace ksrn {
namespace {

TEST(WebState, AHeadThatOpensTheDocumentCanBeReplacedAlone) {
  struct Case {
    const char* doc;
    std::optional<std::string> head;
    const char* new_head;
    const char* served;  // after the new head, or the document as it was when it could not take one
  };
  const Case cases[] = {
      {R"({"running":false,"playing":null,"folders":[]})", R"({"running":false,"playing":null})", R"({"running":true,"playing":"f1"})",
       R"({"running":true,"playing":"f1","folders":[]})"},
      {R"({"running":false})", R"({"running":false})", R"({"running":true,"mode":"playing"})", R"({"running":true,"mode":"playing"})"},
      // no head, a head the document does not open with, a head that is only a prefix of a member, an empty head
      {R"({"running":false,"folders":[]})", std::nullopt, R"({"running":true})", R"({"running":false,"folders":[]})"},
      {R"({"folders":[],"running":false})", R"({"running":false})", R"({"running":true})", R"({"folders":[],"running":false})"},
      {R"({"running":false1,"folders":[]})", R"({"running":false})", R"({"running":true})", R"({"running":false1,"folders":[]})"},
      {R"({"folders":[]})", "{}", R"({"running":true})", R"({"folders":[]})"},
  };
  for (const auto& c : cases) {
    set_web_state_json(c.doc, c.head);
    EXPECT_EQ(web_state_json(), c.doc);
    const bool split = std::string(c.served) != c.doc;
    EXPECT_EQ(set_web_state_head(c.new_head), split) << c.doc;
    EXPECT_EQ(web_state_json(), c.served) << c.doc;
  }
}

TEST(WebState, ABadHeadChangesNothingAndAWholeDocumentEndsTheHead) {
  set_web_state_json(R"({"running":false,"folders":[{"id":"f1"}]})", R"({"running":false})");
  for (const char* bad : {"", "[1]", "{broken", "\"text\"", "null", "{}"}) EXPECT_FALSE(set_web_state_head(bad)) << bad;
  for (const char* bad : {"", "[1]", "{broken", "\"text\"", "null"}) EXPECT_FALSE(is_web_state_head(bad)) << bad;
  EXPECT_EQ(web_state_json(), R"({"running":false,"folders":[{"id":"f1"}]})");
  set_web_state_json(R"({"running":true,"folders":[]})");
  EXPECT_FALSE(set_web_state_head(R"({"running":false})"));
  EXPECT_EQ(web_state_json(), R"({"running":true,"folders":[]})");
}

}  // namespace
}  // namespace ksrn
