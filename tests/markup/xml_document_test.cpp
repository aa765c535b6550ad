/*
 * Checks what XmlDocument makes of small whole documents and fragments: the names, texts,
 * attributes and links of the tree, and which nodes a path reaches. Paths join element names with
 * '!' starting from the root's own name. find starts a search from a given node and findNext
 * continues it from a match. walk and childNames turn a search or a child list into a vector of
 * strings, so each check compares one value. A fixture with four uneven game elements checks
 * searches that start below the root, and the last test builds inputs 300000 levels deep and
 * 300000 siblings wide.
 */
#include "markup/xml_document.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrik::markup {
namespace {

using Tree = std::unique_ptr<XmlNode>;

// The texts that find() and then findNext() walk to, "(none)" for an element without text.
std::vector<std::string> walk(const XmlNode* root, const std::string& path) {
  std::vector<std::string> texts;
  // find gives the first match and each findNext call the one after the node passed in; the loop
  // stops at the first null, so a path with no match yields an empty vector.
  for (const XmlNode* node = XmlDocument::find(root, path); node; node = XmlDocument::findNext(node, path)) {
    // text() is optional; value_or keeps elements without text in the sequence, so their position
    // is still checked.
    texts.push_back(node->text().value_or("(none)"));
  }
  return texts;
}

// Lists only the direct children, in document order, by following nextSibling from firstChild;
// grandchildren are not visited.
std::vector<std::string> childNames(const XmlNode& node) {
  std::vector<std::string> names;
  for (const XmlNode* child = node.firstChild(); child; child = child->nextSibling()) names.push_back(child->name());
  return names;
}

// The cases show that spaces, tabs, CR and LF may come before the declaration. Any other character
// before it, a cut-off declaration, or a declaration with no element after it makes parseDocument
// return null.
TEST(XmlDocument, DocumentsMustBeginWithAnXmlDeclaration) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"<?xml version='1.0'?><SKIN/>", true},
      {"\r\n \t<?xml version='1.0'?>\n<SKIN/>", true},
      {"<SKIN/>", false},
      {"", false},
      {" \r\n\t", false},
      {"<?xml version='1.0'", false},      // no "?>"
      {"<?xm", false},
      {" x<?xml?><SKIN/>", false},
      {"<?xml?>", false},                  // a declaration and no element
  };
  for (const auto& c : cases) {
    // Only whether a tree came back is compared; the text is streamed so a failing case names
    // itself.
    EXPECT_EQ(XmlDocument::parseDocument(c.text) != nullptr, c.accepted) << c.text;
  }
}

// parseFragment needs no declaration and skips leading blanks. It returns null for empty text,
// text of blanks only, text with no tag, and text whose first tag is a closing one.
TEST(XmlDocument, FragmentsBeginWithTheRootElement) {
  const Tree skin = XmlDocument::parseFragment("\n  <SKIN><A>1</A></SKIN>");
  ASSERT_TRUE(skin);
  EXPECT_EQ(skin->name(), "SKIN");
  // The path starts with the root's own name, so the child is reached as SKIN!A rather than A.
  EXPECT_EQ(walk(skin.get(), "SKIN!A"), std::vector<std::string>{"1"});
  EXPECT_FALSE(XmlDocument::parseFragment(""));
  EXPECT_FALSE(XmlDocument::parseFragment(" \t\r\n"));
  EXPECT_FALSE(XmlDocument::parseFragment("no markup at all"));
  EXPECT_FALSE(XmlDocument::parseFragment("</closing>"));
}

TEST(XmlDocument, PathsAreCaseSensitiveAndWhole) {
  const Tree doc = XmlDocument::parseDocument(
      "<?xml version='1.0'?><SKIN><BUTTON_1><_Pos>10,20</_Pos></BUTTON_1></SKIN>");
  ASSERT_TRUE(doc);
  EXPECT_EQ(walk(doc.get(), "SKIN!BUTTON_1!_Pos"), std::vector<std::string>{"10,20"});
  // Each miss breaks a different rule: letter case matters, the path must start at the root, a
  // trailing '!' adds an empty step, a name must match whole rather than as a prefix, and the
  // empty path finds nothing.
  for (const char* miss : {"SKIN!button_1!_Pos", "BUTTON_1!_Pos", "_Pos", "SKIN!BUTTON_1!_Pos!", "SKIN!BUTTON_!_Pos", ""}) {
    EXPECT_EQ(XmlDocument::find(doc.get(), miss), nullptr) << miss;
  }
  const XmlNode* pos = XmlDocument::find(doc.get(), "SKIN!BUTTON_1!_Pos");
  EXPECT_EQ(pos->path(), "SKIN!BUTTON_1!_Pos");
  // The node's stored hash must equal the free pathHash of its own path.
  EXPECT_EQ(pos->pathHash(), pathHash("SKIN!BUTTON_1!_Pos"));
}

// The expected values make the hash the sum, over the bytes, of each byte plus the string's
// length, with bytes taken unsigned: "ab" of length 2 gives (97+2)+(98+2)=199, and "\xff" gives
// 256 rather than a negative sum.
TEST(XmlDocument, PathHashAddsTheLengthToEveryByte) {
  EXPECT_EQ(pathHash(""), 0u);
  EXPECT_EQ(pathHash("a"), 97u + 1u);
  EXPECT_EQ(pathHash("ab"), (97u + 2u) + (98u + 2u));
  EXPECT_EQ(pathHash("\xff"), 255u + 1u);
  // "ab" and "ba" share a hash: the strings decide.
  const Tree tree = XmlDocument::parseFragment("<r><ab/><ba>x</ba></r>");
  // <ab/> comes first and has the same hash as ba; if the hash alone decided, the walk would start
  // with "(none)" from that empty element.
  EXPECT_EQ(walk(tree.get(), "r!ba"), std::vector<std::string>{"x"});
}

TEST(XmlDocument, FindAndFindNextWalkRepeatedElements) {
  const Tree tree = XmlDocument::parseFragment("<a><b>1</b><b /><b>2</b></a>");
  ASSERT_TRUE(tree);
  // The self-closing b in the middle has no text and shows up as "(none)", between the texts of
  // the other two.
  EXPECT_EQ(walk(tree.get(), "a!b"), (std::vector<std::string>{"1", "(none)", "2"}));
  // The third b is reached through sibling links, without findNext, so that findNext can then be
  // checked from the last match.
  const XmlNode* last = XmlDocument::find(tree.get(), "a!b")->nextSibling()->nextSibling();
  EXPECT_EQ(XmlDocument::findNext(last, "a!b"), nullptr);
  // Both functions take a null start and return null.
  EXPECT_EQ(XmlDocument::find(nullptr, "a"), nullptr);
  EXPECT_EQ(XmlDocument::findNext(nullptr, "a"), nullptr);
}

// The second game has no saves and the third has no title, so a search that begins at a game shows
// whether it goes on into later games.
class ReplyWithFourGames : public ::testing::Test {
 protected:
  void SetUp() override {
    reply = XmlDocument::parseFragment(
        "<response>"
        "<game><title>One</title><saves><save id='11'/><save id='12'/></saves></game>"
        "<game><title>Two</title></game>"
        "<game><saves><save id='31'/></saves></game>"
        "<game><title>Four</title></game>"
        "</response>");
    ASSERT_TRUE(reply);
  }
  // Returns the n-th game, counting from 1, by one find and n-1 findNext calls. The pre-decrement
  // makes n=1 return the find result directly, and a null result ends the loop, so n=5 of four
  // games yields null.
  const XmlNode* game(int n) const {
    const XmlNode* g = XmlDocument::find(reply.get(), "response!game");
    while (g && --n > 0) g = XmlDocument::findNext(g, "response!game");
    return g;
  }
  Tree reply;
};

TEST_F(ReplyWithFourGames, SearchFromAnElementLooksInsideItThenInFollowingSiblings) {
  // A search that starts at a game still uses the full path from the root.
  EXPECT_EQ(XmlDocument::find(game(2), "response!game!title")->text(), "Two");
  // The third game has no title: the fourth game's title is found.
  EXPECT_EQ(XmlDocument::find(game(3), "response!game!title")->text(), "Four");
  // From the last game, neither it nor any later sibling has a save, and the earlier games are not
  // searched.
  EXPECT_EQ(XmlDocument::find(game(4), "response!game!saves!save"), nullptr);
  EXPECT_EQ(game(5), nullptr);
}

TEST_F(ReplyWithFourGames, FindNextStaysAmongTheFollowingSiblings) {
  const XmlNode* save = XmlDocument::find(reply.get(), "response!game!saves!save");
  ASSERT_TRUE(save);
  EXPECT_EQ(save->attribute("id"), "11");
  // The next save is the first one's sibling inside the same saves element.
  save = XmlDocument::findNext(save, "response!game!saves!save");
  ASSERT_TRUE(save);
  EXPECT_EQ(save->attribute("id"), "12");
  // The last save of a game has no next sibling, so the walk ends there.
  EXPECT_EQ(XmlDocument::findNext(save, "response!game!saves!save"), nullptr);
}

// Each case gives a root fragment and its expected text(). Text runs from the end of the tag to
// the next '<' and is trimmed at both ends. Only the five standard entities are decoded, each
// once; anything else with '&' stays as it is. Text that is all blanks, or that has no later '<',
// counts as no text.
TEST(XmlDocument, TextIsWhatStandsBeforeTheFirstChild) {
  struct Case {
    const char* fragment;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"<a> x &amp; y </a>", "x & y"},
      {"<a>&apos;</a>", "'"},
      {"<a>&lt;&gt;&quot;&apos;&amp;</a>", "<>\"'&"},
      {"<a>&amp;lt;</a>", "&lt;"},                  // an entity is consumed whole, once
      {"<a>&amp</a>", "&amp"},                      // the entity must lie wholly within the text
      {"<a>AT&T &#65; &nbsp; &</a>", "AT&T &#65; &nbsp; &"},
      {"<a>head<b>x</b>tail</a>", "head"},
      {"<a>\r\n\t keep  inner \t\r\n</a>", "keep  inner"},
      {"<a> \r\n\t </a>", std::nullopt},
      {"<a></a>", std::nullopt},
      {"<a>no further tag", std::nullopt},
      {"<a/>after<b/>", "after"},                   // a self-closing tag has text too
      {"<a>x<!-- c -->y</a>", "x"},
      {"<a>\xe9t\xe9</a>", "\xe9t\xe9"},            // bytes stay as they are
  };
  for (const auto& c : cases) {
    const Tree tree = XmlDocument::parseFragment(c.fragment);
    ASSERT_TRUE(tree) << c.fragment;
    // Comparing optionals tells an empty string apart from no text at all.
    EXPECT_EQ(tree->text(), c.text) << c.fragment;
  }
}

// The name runs from '<' to the first space or '>'. A '/' right after the name is kept in it, and
// a tab does not end it, so the whole of "a\tb='1'" becomes the name.
TEST(XmlDocument, TagNamesRunToTheFirstSpaceOrBracket) {
  struct Case {
    const char* fragment;
    const char* name;
  };
  const Case cases[] = {
      {"<a k='v' m='w'/>", "a"},
      {"<br/>", "br/"},
      {"<br />", "br"},
      {"<a\tb='1'>", "a\tb='1'"},
  };
  for (const auto& c : cases) {
    const Tree tree = XmlDocument::parseFragment(c.fragment);
    ASSERT_TRUE(tree) << c.fragment;
    EXPECT_EQ(tree->name(), c.name) << c.fragment;
  }
}

// Each case gives the root tag and the expected name/value pairs in order. For k="it's" m='x',
// single quotes are looked for first: the quote inside it's opens the value and the one before x
// closes it, giving s" m=. For k=v m='w', k takes the first quoted value after its '=', which is
// w, and m is never read.
TEST(XmlDocument, AttributesFollowTheQuoteRules) {
  struct Case {
    const char* fragment;
    std::vector<XmlAttribute> attributes;
  };
  const Case cases[] = {
      {"<a k='v' m='w'/>", {{"k", "v"}, {"m", "w"}}},
      {"<a k=\"v\" m=\"w\">", {{"k", "v"}, {"m", "w"}}},
      {"<a k = 'v'\t>", {{"k", "v"}}},                      // trailing blanks leave the name
      {"<a k='1'\nm='2'\r\nn='3'>", {{"k", "1"}, {"m", "2"}, {"n", "3"}}},
      {"<a k='&amp;'>", {{"k", "&amp;"}}},                 // values are not decoded
      {"<a k=''>", {{"k", ""}}},
      {"<a k=v m=w>", {{"k", std::nullopt}, {"m", std::nullopt}}},
      {"<a k=v m='w'>", {{"k", "w"}}},                      // the first quotes after the '='
      {"<a k=\"it's\" m='x'>", {{"k", "s\" m="}}},          // single quotes are looked for first
      {"<a k='v>'>", {{"k", std::nullopt}}},                // both quotes must lie in the tag
      {"<a k>", {}},                                        // no '=' in the tag: no attributes
      {"<a=b>", {}},                                        // no space in the tag
      {"<a k='1' tail>", {{"k", "1"}}},
  };
  for (const auto& c : cases) {
    const Tree tree = XmlDocument::parseFragment(c.fragment);
    ASSERT_TRUE(tree) << c.fragment;
    const auto& got = tree->attributes();
    // ASSERT_EQ ends the whole test on a size mismatch, so the index loop below never reads past
    // either list.
    ASSERT_EQ(got.size(), c.attributes.size()) << c.fragment;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.attributes[i].name) << c.fragment;
      EXPECT_EQ(got[i].value, c.attributes[i].value) << c.fragment;
    }
  }
}

// With two id attributes the first wins. Lookup is case-sensitive, and an attribute parsed without
// a value gives the same nullopt as one that is absent.
TEST(XmlDocument, AttributeLookupTakesTheFirstOfThatExactName) {
  const Tree tree = XmlDocument::parseFragment("<a id='1' id='2' Name='n' flag=x />");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->attribute("id"), "1");
  EXPECT_EQ(tree->attribute("Name"), "n");
  EXPECT_EQ(tree->attribute("name"), std::nullopt);
  EXPECT_EQ(tree->attribute("flag"), std::nullopt);   // present without a value
  EXPECT_EQ(tree->attribute("missing"), std::nullopt);
}

TEST(XmlDocument, CommentsDeclarationsAndCharacterDataAddNothing) {
  const Tree tree = XmlDocument::parseFragment(
      "<a><!-- <x /> --><![CDATA[<y />]]><!DOCTYPE z><!ELEMENT w (#PCDATA)><b /></a>");
  ASSERT_TRUE(tree);
  // Comments, CDATA sections and <!...> declarations are skipped whole, tags inside them included,
  // so b is the only child.
  EXPECT_EQ(childNames(*tree), std::vector<std::string>{"b"});

  // An unclosed comment or section ends the markup.
  for (const char* text : {"<a><b /><!-- <c />", "<a><b /><![CDATA[ <c />", "<a><b /><!DOCTYPE <c /"}) {
    // Each text opens a section that never closes; parsing stops there but keeps the tree built so
    // far, so b remains.
    const Tree cut = XmlDocument::parseFragment(text);
    ASSERT_TRUE(cut) << text;
    EXPECT_EQ(childNames(*cut), std::vector<std::string>{"b"}) << text;
  }
}

TEST(XmlDocument, TreeShapeFollowsTheTags) {
  struct Case {
    const char* fragment;
    const char* path;  // a path that must be found
  };
  const Case cases[] = {
      {"<a><b><c>deep", "a!b!c"},                  // missing closing tags end at the end
      {"<a /><b />", "a!b"},                       // tags after a self-closing root are its children
      {"<a><b></a></b><c/>", "a!b"},               // a closing tag ends a level whatever its name
      {"<r><a k='x/y'/><b /></r>", "r!a!b"},       // a '/' inside the tag: not self-closing
  };
  for (const auto& c : cases) {
    // Each case pairs a fragment with a path that its tree must contain, one case for each nesting
    // rule.
    const Tree tree = XmlDocument::parseFragment(c.fragment);
    ASSERT_TRUE(tree) << c.fragment;
    EXPECT_NE(XmlDocument::find(tree.get(), c.path), nullptr) << c.fragment << " " << c.path;
  }
  // Text after the root element's closing tag is ignored.
  const Tree tree = XmlDocument::parseFragment("<a></a><b/>");
  // The root closes at </a>, so no child is attached from <b/>.
  EXPECT_EQ(tree->firstChild(), nullptr);
}

TEST(XmlDocument, NodesAreLinkedBothWays) {
  // The checks cover the parent, first-child, last-child and previous-sibling links, and the path
  // of a grandchild, which joins all three names.
  const Tree tree = XmlDocument::parseFragment("<r><a /><b><c /></b><d /></r>");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->parent(), nullptr);
  EXPECT_EQ(childNames(*tree), (std::vector<std::string>{"a", "b", "d"}));
  const XmlNode* a = tree->firstChild();
  const XmlNode* d = tree->lastChild();
  EXPECT_EQ(d->name(), "d");
  EXPECT_EQ(a->previousSibling(), nullptr);
  EXPECT_EQ(d->previousSibling()->previousSibling(), a);
  const XmlNode* c = XmlDocument::find(tree.get(), "r!b!c");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->parent()->parent(), tree.get());
  EXPECT_EQ(c->path(), "r!b!c");
}

TEST(XmlDocument, AnElementWithoutANameStaysButMatchesNoPath) {
  // A tag that begins "< " gets an empty name. The element keeps its place among the children, and
  // its own children stay reachable through an empty step in the path.
  const Tree tree = XmlDocument::parseFragment("<r>< x><b>in</b></ x><c /></r>");
  ASSERT_TRUE(tree);
  EXPECT_EQ(childNames(*tree), (std::vector<std::string>{"", "c"}));
  // A path that ends in the empty step finds nothing, although the same step in the middle of r!!b
  // is passed through.
  EXPECT_EQ(XmlDocument::find(tree.get(), "r!"), nullptr);
  EXPECT_EQ(walk(tree.get(), "r!!b"), std::vector<std::string>{"in"});
  EXPECT_NE(XmlDocument::find(tree.get(), "r!c"), nullptr);

  // A declaration where an element is expected gives a root without a name, whose children
  // take paths of their own names.
  const Tree declared = XmlDocument::parseFragment("<?xml version='1.0'?><response><game>g</game></response>");
  ASSERT_TRUE(declared);
  EXPECT_EQ(declared->name(), "");
  EXPECT_EQ(walk(declared.get(), "response!game"), std::vector<std::string>{"g"});
  // The declaration's text is never used as a path step.
  EXPECT_EQ(XmlDocument::find(declared.get(), "?xml!response"), nullptr);

  // A root without a name gives its children paths of their own names.
  const Tree nameless = XmlDocument::parseFragment("<><b>x</b></>");
  ASSERT_TRUE(nameless);
  // The empty path does not find the nameless root, while its child is found by its own name
  // alone.
  EXPECT_EQ(XmlDocument::find(nameless.get(), ""), nullptr);
  EXPECT_EQ(walk(nameless.get(), "b"), std::vector<std::string>{"x"});
}

// Deep nesting and long runs of siblings are built, searched and destroyed without recursion.
TEST(XmlDocument, DeepAndLongTextsDoNotExhaustTheStack) {
  // 300000 nested <a> tags with no closing tags; every level stays open until the end of the text.
  constexpr size_t kDepth = 300000;
  std::string deep;
  for (size_t i = 0; i < kDepth; ++i) deep += "<a>";
  deep += "bottom";
  {
    const Tree tree = XmlDocument::parseFragment(deep);
    ASSERT_TRUE(tree);
    const XmlNode* node = tree.get();
    // Counting the root as 1 makes depth equal to the number of <a> tags.
    size_t depth = 1;
    while (node->firstChild()) {
      node = node->firstChild();
      ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(node->text(), std::nullopt);   // no '<' after "bottom"
    // kDepth one-letter names joined by kDepth-1 '!' separators give 2*kDepth-1 characters.
    EXPECT_EQ(node->path().size(), 2 * kDepth - 1);
    EXPECT_EQ(XmlDocument::find(tree.get(), "a!b"), nullptr);
    // Five a steps must reach the fifth element from the top, four child links below the root.
    std::string path = "a";
    for (int i = 0; i < 4; ++i) path += "!a";
    EXPECT_EQ(XmlDocument::find(tree.get(), path), tree->firstChild()->firstChild()->firstChild()->firstChild());
  }

  // 300000 self-closing siblings come before the single t, so the sibling scan that finds t is
  // long.
  constexpr size_t kSiblings = 300000;
  std::string wide = "<r>";
  for (size_t i = 0; i < kSiblings; ++i) wide += "<s/>";
  wide += "<t>end</t></r>";
  const Tree tree = XmlDocument::parseFragment(wide);
  ASSERT_TRUE(tree);
  EXPECT_EQ(walk(tree.get(), "r!t"), std::vector<std::string>{"end"});
}

}  // namespace
}  // namespace tovrik::markup
