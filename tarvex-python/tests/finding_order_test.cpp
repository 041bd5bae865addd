// Report order of findings and the suffixes of repeated identities.
#include <gtest/gtest.h>

#include "tarvex_python/findings/finding_order.h"

namespace tarvex {
namespace {

// Checks how order_findings sorts a list in place and then tells repeated identities apart.
// definition_finding and import_finding build findings with just the fields the order depends on,
// and take the identity as given so that a test can force repeats. Each test orders a list and
// compares the identities read back through ids, whose order is that of the list.
Finding definition_finding(Rule rule, std::string file, uint32_t start, std::string id) {
  Finding finding;
  finding.rule_id = rule;
  finding.finding_id = id;
  finding.subject = DefinitionRef{.file = std::move(file), .range = {start, start + 5}};
  return finding;
}

Finding import_finding(std::string file, uint32_t statement_start, uint32_t name_start,
                       std::string id) {
  Finding finding;
  finding.rule_id = Rule::UnusedImport;
  finding.finding_id = id;
  // The statement ends with the name, and both starts are given separately so that a test can set
  // them far apart.
  finding.subject = ImportBindingSubject{.file = std::move(file),
                                         .statement_range = {statement_start, name_start + 3},
                                         .name_range = {name_start, name_start + 3}};
  return finding;
}

std::vector<std::string> ids(const std::vector<Finding> &findings) {
  std::vector<std::string> out;
  for (const Finding &finding : findings)
    out.push_back(finding.finding_id);
  return out;
}

TEST(FindingOrder, SortsAShuffledListByFileBytesStartRuleAndIdentity) {
  std::vector<Finding> findings = {
      definition_finding(Rule::UnreachableCode, "a.py", 200, "TRVX007-A"),
      definition_finding(Rule::UnreferencedFunction, "a/b.py", 0, "TRVX001-B"),
      // Placed by the start of its statement (5), not by its name (150).
      import_finding("a.py", 5, 150, "TRVX005-C"),
      definition_finding(Rule::UnreachableFunction, "a.py", 10, "TRVX003-D"),
      definition_finding(Rule::UnreferencedFunction, "a.py", 10, "TRVX001-F"),
      definition_finding(Rule::UnreferencedFunction, "a.py", 10, "TRVX001-E"),
      definition_finding(Rule::UnreferencedFunction, "B.py", 900, "TRVX001-G"),
      definition_finding(Rule::UnreferencedFunction, "a", 900, "TRVX001-H"),
  };
  // Files compare by bytes: B.py comes before a, a before a.py, and a.py before a/b.py because '.'
  // (0x2E) is less than '/' (0x2F). Within a.py the starts run 5, 10, 10, 10, 200, and the three
  // at 10 fall to rule and identity: E, F, then D.
  order_findings(findings);
  EXPECT_EQ(ids(findings),
            (std::vector<std::string>{"TRVX001-G", "TRVX001-H", "TRVX005-C", "TRVX001-E",
                                      "TRVX001-F", "TRVX003-D", "TRVX007-A", "TRVX001-B"}));
}

TEST(FindingOrder, RepeatedIdentitiesGetSuffixesInSectionOrder) {
  std::vector<Finding> findings = {
      definition_finding(Rule::UnreferencedFunction, "m.py", 0, "TRVX001-X"),
      definition_finding(Rule::UnreferencedFunction, "m.py", 0, "TRVX001-Y"),
      definition_finding(Rule::UnreferencedFunction, "m.py", 0, "TRVX001-X"),
      definition_finding(Rule::UnreferencedFunction, "m.py", 0, "TRVX001-X"),
  };
  // The indexes are input positions, so the texts must be set before sorting. Index 1 is Y and
  // gets none.
  findings[0].change_detail([](FindingDetail &d) { d.explanation = {"first"}; });
  findings[2].change_detail([](FindingDetail &d) { d.explanation = {"second"}; });
  findings[3].change_detail([](FindingDetail &d) { d.explanation = {"third"}; });
  order_findings(findings);
  EXPECT_EQ(ids(findings),
            (std::vector<std::string>{"TRVX001-X", "TRVX001-X-2", "TRVX001-X-3", "TRVX001-Y"}));
  // Reads the list when called, thus after ordering. It is used for 0 to 2, the X findings whose
  // detail was set above; Y has moved to index 3.
  auto explanation = [&](size_t i) -> std::string {
    const std::vector<FindingText> &texts = findings[i].detail->explanation.items();
    return texts.size() == 1 ? std::string(texts[0].view()) : std::string("?");
  };
  // The three X findings tie on file, start, rule and identity, so they must keep their input
  // order: the first stays bare, the next two get -2 and -3.
  EXPECT_EQ(explanation(0), "first");
  EXPECT_EQ(explanation(1), "second");
  EXPECT_EQ(explanation(2), "third");
}

TEST(FindingOrder, ASuffixedIdentityDoesNotCountAsANewOne) {
  // "X-2" made by a rule is its own identity; the suffix pass counts only what rules made.
  std::vector<Finding> findings = {
      definition_finding(Rule::UnreferencedFunction, "m.py", 0, "TRVX001-X"),
      definition_finding(Rule::UnreferencedFunction, "m.py", 1, "TRVX001-X"),
      definition_finding(Rule::UnreferencedFunction, "m.py", 2, "TRVX001-X-2"),
  };
  // The starts 0, 1 and 2 fix the order. The second X becomes X-2 though it starts elsewhere, as
  // repeats are counted by identity alone; the third is the first of its own identity and stays as
  // it is, so the result holds X-2 twice.
  order_findings(findings);
  EXPECT_EQ(ids(findings), (std::vector<std::string>{"TRVX001-X", "TRVX001-X-2", "TRVX001-X-2"}));
}

TEST(FindingOrder, EmptyAndSingleListsAreUnchanged) {
  std::vector<Finding> none;
  order_findings(none);
  EXPECT_TRUE(none.empty());
  std::vector<Finding> one = {definition_finding(Rule::UnusedImport, "z.py", 3, "TRVX005-Z")};
  order_findings(one);
  EXPECT_EQ(ids(one), std::vector<std::string>{"TRVX005-Z"});
}

} // namespace
} // namespace tarvex
