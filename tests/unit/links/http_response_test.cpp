// The pad layout fetch's response reader, fed answers whole and byte by byte.
#include "links/http_response.h"

#include <gtest/gtest.h>

namespace ksrn {
namespace {

using K = HttpParse::Kind;

struct Case {
  std::string name;
  std::string bytes;
  // True when no more bytes will come. The same short answer is Incomplete while this is false and
  // Failed once it is true, except that a body without length or chunks is completed by the end
  // itself.
  bool ended;
  K kind;
  // Read according to the kind: the error text for Failed, the body for Complete, and not looked
  // at for Incomplete.
  std::string error_or_body;
  uint16_t status = 200;
};

TEST(ParseHttpResponse, Table) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  // The body limit is 4194304 bytes. A stated length one above it fails before any body byte
  // arrives, while the limit itself just waits. Of several lengths the last counts, so 1 then 3
  // takes "abc" from "abcd", and an unreadable last one leaves the body to run until the end.
  // Chunked wins over a length. Chunk sizes are hexadecimal: +A is 10 bytes, 400001 is one byte
  // over the limit, and seventeen F digits need 68 bits, more than a 64-bit size holds.
  const std::vector<Case> cases = {
      {"length", ok + "Content-Length: 2\r\n\r\n{}", false, K::Complete, "{}"},
      {"bytes beyond the length ignored", ok + "Content-Length: 2\r\n\r\n{}xyz", false, K::Complete, "{}"},
      {"length waits", ok + "Content-Length: 10\r\n\r\nabcd", false, K::Incomplete, ""},
      {"length cut short", ok + "Content-Length: 10\r\n\r\nabcd", true, K::Failed, "cut short"},
      {"too large at once", ok + "Content-Length: 4194305\r\n\r\n", false, K::Failed, "too large"},
      {"largest length waits", ok + "content-length: +4194304\r\n\r\n", false, K::Incomplete, ""},
      {"later length counts", ok + "Content-Length: 1\r\nCONTENT-LENGTH : 3 \r\n\r\nabcd", false, K::Complete, "abc"},
      {"bad length means none", ok + "Content-Length: 2\r\nContent-Length: x\r\n\r\nab", false, K::Incomplete, ""},
      {"close-delimited waits", ok + "\r\nabc", false, K::Incomplete, ""},
      {"close-delimited", ok + "\r\nabc", true, K::Complete, "abc"},
      {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false, K::Complete, "hello"},
      {"chunk extension", ok + "Transfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\n", false, K::Complete, "hello"},
      {"chunked over length", ok + "Content-Length: 1\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n2\r\nhi\r\n0\r\n", false,
       K::Complete, "hi"},
      {"hex sizes", ok + "Transfer-Encoding: chunked\r\n\r\n+A\r\n0123456789\r\n1\r\n!\r\n0\r\n", false, K::Complete,
       "0123456789!"},
      {"chunked waits", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", false, K::Incomplete, ""},
      {"chunked cut", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", true, K::Failed, "bad chunks"},
      {"chunked without end", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", true, K::Failed, "bad chunks"},
      {"bad chunk size", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n", true, K::Failed, "bad chunks"},
      {"huge chunk", ok + "Transfer-Encoding: chunked\r\n\r\n400001\r\n", true, K::Failed, "bad chunks"},
      {"overflowing chunk size", ok + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFF\r\n", true, K::Failed,
       "bad chunks"},
      {"no header yet", "HTTP/1.1 200 OK\r\n", false, K::Incomplete, ""},
      {"no header", "HTT", true, K::Failed, "no header"},
      {"bad version", "HTTP 200 OK\r\n\r\n", false, K::Failed, "bad status"},
      {"bare version word", "HTTP/ 200\r\n\r\nx", true, K::Complete, "x"},
      {"short version", "HTTP 200\r\n\r\n", false, K::Failed, "bad status"},
      {"status too big", "HTTP/1.1 65536 X\r\n\r\n", false, K::Failed, "bad status"},
      {"no status", "HTTP/1.1\r\n\r\n", false, K::Failed, "bad status"},
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false, K::Complete, "", 404},
      {"plus status", "HTTP/1.0 +200\r\nContent-Length: 0\r\n\r\n", false, K::Complete, ""},
      {"invalid UTF-8 head", "HTTP/1.1 200 \xff\xfe\r\nX\xff: y\r\nContent-Length: 1\r\n\r\n!", false, K::Complete, "!"},
  };
  for (const auto& c : cases) {
    const HttpParse p = parse_http_response(c.bytes, c.ended);
    EXPECT_EQ(p.kind, c.kind) << c.name;
    if (c.kind == K::Failed) {
      EXPECT_EQ(p.error, c.error_or_body) << c.name;
    }
    // The status is compared only for complete answers, so rows of the other kinds can leave it at
    // its default.
    if (c.kind == K::Complete) {
      EXPECT_EQ(p.body, c.error_or_body) << c.name;
      EXPECT_EQ(p.status, c.status) << c.name;
    }
  }
}

// Every prefix of a complete answer asks for more; none fails or answers early.
TEST(ParseHttpResponse, PrefixesAreIncomplete) {
  for (const std::string full : {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
                                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n"}) {
    // Stops one byte short of the full text, which is checked on its own after the loop. The end
    // flag stays false, so a cut must ask for more rather than fail.
    for (size_t n = 0; n < full.size(); ++n) {
      const HttpParse p = parse_http_response(std::string_view(full).substr(0, n), false);
      // The chunked text ends with the size-0 line and a blank line of two bytes. Without those
      // two the answer is already whole, so completion may come at the full size less 2, but no
      // sooner.
      if (p.kind == K::Complete) {
        // The chunked form is complete as soon as the size-0 line has arrived.
        EXPECT_GE(n, full.size() - 2) << full << " at " << n;
        continue;
      }
      EXPECT_EQ(p.kind, K::Incomplete) << full << " at " << n;
    }
    // The whole answer completes with the end flag still false, so a reader need not wait for the
    // connection to close.
    const HttpParse p = parse_http_response(full, false);
    EXPECT_EQ(p.kind, K::Complete);
    EXPECT_EQ(p.body, "hello");
  }
}

TEST(ParseHttpResponse, ChunkedBodyLimit) {
  std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string megabyte(1 << 20, 'x');
  // Each chunk size is 100000 in hexadecimal, which is 1048576 bytes, the same as 1 << 20. Four of
  // them fill the limit of 4194304 exactly.
  for (int i = 0; i < 4; ++i) answer += "100000\r\n" + megabyte + "\r\n";
  // A body of exactly the limit is accepted, and the limit applies to the sum of the chunks: one
  // more chunk of a single byte makes the next answer fail, though no chunk is too large by
  // itself.
  EXPECT_EQ(parse_http_response(answer + "0\r\n\r\n", false).body.size(), kMaxResponseBody);
  EXPECT_EQ(parse_http_response(answer + "1\r\nx\r\n0\r\n\r\n", true).error, "bad chunks");
}

}  // namespace
}  // namespace ksrn
