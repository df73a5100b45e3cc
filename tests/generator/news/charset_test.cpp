// Which charset decodes a feed body, and the decoding through it.
#include "generator/news/charset.hpp"

#include <gtest/gtest.h>

#include "util/unicode.hpp"

namespace zoplin::generator::news {
namespace {

std::string declared(std::string_view encoding, std::string_view rest) {
  return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>" + std::string(rest);
}

TEST(FeedCharset, HeaderParameter) {
  EXPECT_EQ(content_type_charset("application/rss+xml; charset=ISO-8859-1"), "ISO-8859-1");
  EXPECT_EQ(content_type_charset("text/xml;CHARSET = \"windows-1251\" ; q=1"), "windows-1251");
  EXPECT_EQ(content_type_charset("text/xml; format=flowed"), "");
  EXPECT_EQ(content_type_charset("text/xml"), "");
}

TEST(FeedCharset, DeclarationAtTheStartOnly) {
  EXPECT_EQ(declared_encoding(declared("gb2312", "<rss/>")), "gb2312");
  EXPECT_EQ(declared_encoding("<?xml version='1.0' encoding='koi8-r'?><rss/>"), "koi8-r");
  EXPECT_EQ(declared_encoding("<?xml version=\"1.0\"?><rss encoding=\"x\"/>"), "");
  EXPECT_EQ(declared_encoding(" <?xml encoding=\"latin1\"?>"), "");
  // Read as single bytes, it cannot be in UTF-16.
  EXPECT_EQ(declared_encoding(declared("UTF-16", "")), "");
}

TEST(FeedCharset, ChosenByMarkThenHeaderThenDeclaration) {
  const std::string latin1 = declared("ISO-8859-1", "caf\xe9");
  const std::string cyrillic = declared("windows-1251", "\xcf\xf0\xe8");  // "При"
  struct Case {
    std::string body, content_type, charset, text_end;
  } cases[] = {
      {latin1, "", "ISO-8859-1", "caf\u00e9"},
      {cyrillic, "text/xml", "windows-1251", "\u041f\u0440\u0438"},
      // The header wins over the declaration.
      {cyrillic, "text/xml; charset=iso-8859-1", "iso-8859-1", "\u00cf\u00f0\u00e8"},
      // A byte-order mark wins over both, and is removed.
      {"\xEF\xBB\xBF" + declared("ISO-8859-1", "caf\xc3\xa9"), "text/xml; charset=latin1", "UTF-8",
       "caf\u00e9"},
      {std::string("\xFF\xFE<\0r\0/\0>\0\xe9\0", 12), "text/xml; charset=utf-8", "UTF-16LE",
       "<r/>\u00e9"},
      {std::string("\xFE\xFF\0<\0r\0/\0>", 10), "", "UTF-16BE", "<r/>"},
      {"<rss>\xe9</rss>", "", "", "<rss>\uFFFD</rss>"},  // UTF-8 by default, lossy
      {declared("GB2312", "\xd6\xd0\xce\xc4"), "", "GB2312", "\u4e2d\u6587"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_body(c.body, c.content_type);
    EXPECT_TRUE(decoded.known) << c.charset;
    EXPECT_EQ(decoded.charset, c.charset);
    EXPECT_TRUE(decoded.text.ends_with(c.text_end)) << c.charset << ": " << decoded.text;
    EXPECT_FALSE(decoded.text.starts_with("\xEF\xBB\xBF")) << c.charset;
  }
}

TEST(FeedCharset, UnknownNamesFallBackToLossyUtf8) {
  for (const std::string& name :
       {std::string("x-no-such-set"), std::string("utf-8\x01"), std::string(60, 'a')}) {
    auto decoded = decode_body("<rss>caf\xc3\xa9 \xff</rss>", "text/xml; charset=" + name);
    EXPECT_FALSE(decoded.known) << name;
    EXPECT_EQ(decoded.text, "<rss>caf\u00e9 \uFFFD</rss>");
    // What is shown of the name is short and printable.
    EXPECT_LE(decoded.charset.size(), 40u);
    EXPECT_EQ(decoded.charset.find('\x01'), std::string::npos);
  }
}

TEST(FeedCharset, WindowsQuotesUnderALatin1Label) {
  // Latin-1 and ASCII labels read as windows-1252; its unassigned bytes become controls or U+FFFD
  // that the clean-up drops, never a broken character.
  auto decoded = decode_body(declared("us-ascii", "\x93q\x94 \x81"), "");
  EXPECT_NE(decoded.text.find("\u201cq\u201d "), std::string::npos) << decoded.text;
  EXPECT_EQ(util::text::lossy_utf8(decoded.text), decoded.text);
}

}  // namespace
}  // namespace zoplin::generator::news
