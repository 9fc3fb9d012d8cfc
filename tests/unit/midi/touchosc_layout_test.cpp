/*
 * Checks how a .tosc layout is read, through decode_touchosc_bytes for bytes in memory and
 * load_touchosc_layout for a path, which adds the file checks, the stem and the modification time.
 * Inputs are built with zlib and, where a path is needed, written into a TempDir owned by the
 * test. Refusals are compared by their exact text, so rewording an error breaks these tests.
 */
#include "midi/touchosc_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "midi/touchosc_file.h"
#include "support/temp_dir.h"

namespace ksrn {
namespace {

// Compresses with zlib's own encoder: 15 window bits for a zlib stream, 31 for gzip, -15 for raw deflate.
std::string compress(std::string_view in, int window_bits) {
  // deflateBound, asked after the init, covers the chosen wrapper, so one deflate call with
  // Z_FINISH has room for the whole stream; total_out then gives the real length to cut to.
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(in.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Starts with a BOM and blanks and ends in a newline, so comparing with it also shows that the
// text comes back untrimmed.
const std::string kLayout = "\xEF\xBB\xBF\n\n  <?xml version=\"1.0\"?><lexml><node type=\"GROUP\"/></lexml>\n";

TEST(TouchOscLayout, PlainAndEveryCompressionGiveTheSameXml) {
  test::TempDir dir;
  const std::pair<const char*, std::string> files[] = {
      {"plain.tosc", kLayout},
      {"zlib.tosc", compress(kLayout, 15)},
      {"gzip.tosc", compress(kLayout, 31)},
      {"raw.tosc", compress(kLayout, -15)},
  };
  for (const auto& [name, bytes] : files) {
    const auto r = load_touchosc_layout(dir.file(name, bytes));
    ASSERT_TRUE(r.file) << name << ": " << r.error;
    EXPECT_EQ(r.file->xml, kLayout) << name;
    EXPECT_EQ(r.file->path, dir.path() + "/" + name);
    EXPECT_EQ(r.file->name, std::string(name).substr(0, std::string(name).find('.')));
  }
}

TEST(TouchOscLayout, Refusals) {
  // The length is explicit because a bare literal would end at its first zero byte.
  const std::string utf16 = std::string("\xFF\xFE<\0n\0o\0d\0e\0", 12);
  // Without a node this is refused after inflation, while the plain " <anything/>" below is
  // accepted. Bad UTF-8 likewise gets its own message only in the plain case.
  const std::string not_node = compress("<xml>no nodes here</xml>", 15);
  const std::string bom_then_node = compress("\xEF\xBB\xBF\xE2\x80\x83 <node/>", 31);
  const struct {
    const char* name;
    std::string bytes;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"empty", "", "not a TouchOSC layout (.tosc)"},
      {"utf16", utf16, "not a TouchOSC layout (.tosc)"},
      {"plain not utf8", "<node>\xC3\x28</node>", "the layout is not UTF-8 text"},
      {"plain without node", " <anything/>", nullptr},
      {"compressed without node", not_node, "not a TouchOSC layout (.tosc)"},
      {"compressed after BOM and em space", bom_then_node, nullptr},
      {"truncated zlib", compress(kLayout, 15).substr(0, 20), "not a TouchOSC layout (.tosc)"},
      {"truncated gzip", compress(kLayout, 31).substr(0, 30), "not a TouchOSC layout (.tosc)"},
      {"compressed garbage", std::string("\x78\x9C\xFF\xFF\xFF\xFF", 6), "not a TouchOSC layout (.tosc)"},
      {"compressed not utf8", compress("<node>\xFF</node>", 15), "not a TouchOSC layout (.tosc)"},
  };
  for (const auto& c : cases) {
    const auto r = decode_touchosc_bytes(c.bytes);
    if (c.error) {
      EXPECT_FALSE(r.xml) << c.name;
      EXPECT_EQ(r.error, c.error) << c.name;
    } else {
      EXPECT_TRUE(r.xml) << c.name << ": " << r.error;
    }
  }
}

// The bound applies to the inflated size, not to the small input: the loop stops at 299,594
// copies, 2,097,158 bytes, over 1 MiB and under 4 MiB.
TEST(TouchOscLayout, InflationStopsAtTheOutputLimit) {
  // 2 MiB of "<node/>" compresses to a few KiB; with a 1 MiB bound it is refused as too big.
  std::string big;
  while (big.size() < (2u << 20)) big += "<node/>";
  const auto r = decode_touchosc_bytes(compress(big, 15), 1u << 20);
  EXPECT_FALSE(r.xml);
  EXPECT_EQ(r.error, "the layout file is too big");
  EXPECT_TRUE(decode_touchosc_bytes(compress(big, 15), 4u << 20).xml);
}

TEST(TouchOscLayout, FileSizeLimitAndFileKinds) {
  test::TempDir dir;
  const auto sized = [&](const char* name, off_t size) {
    const std::string p = dir.file(name, "");
    EXPECT_EQ(::truncate(p.c_str(), size), 0);  // sparse: zero bytes, never a layout, but read whole
    return p;
  };
  // The limit is inclusive: a file of exactly that size is read and fails on its content, one byte
  // more fails on size.
  EXPECT_EQ(load_touchosc_layout(sized("exact", off_t(kMaxLayoutFileBytes))).error, "not a TouchOSC layout (.tosc)");
  EXPECT_EQ(load_touchosc_layout(sized("over", off_t(kMaxLayoutFileBytes) + 1)).error, "the layout file is too big");

  const std::string missing = dir.path() + "/missing.tosc";
  EXPECT_EQ(load_touchosc_layout(missing).error, missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(load_touchosc_layout(dir.path()).error, dir.path() + ": Is a directory (os error 21)");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // plain blocking open would hang the test.
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(load_touchosc_layout(fifo).error, fifo + ": not a regular file");
}

TEST(TouchOscLayout, ModificationTime) {
  test::TempDir dir;
  const std::string p = dir.file("a.tosc", kLayout);
  // A failed ASSERT in here leaves only the lambda; the test body goes on.
  const auto set_time = [&](time_t sec, long nsec) {
    const timespec ts[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
  };
  // The fraction is dropped, not rounded up to 1704067201.
  set_time(1704067200, 900000000);  // 2024-01-01 00:00:00.9 UTC
  EXPECT_EQ(file_modified_seconds(p), 1704067200u);
  EXPECT_EQ(load_touchosc_layout(p).file->modified, 1704067200u);
  // Clamped to 0, since -100 cast to an unsigned type would become a huge future time.
  set_time(-100, 0);  // before 1970
  EXPECT_EQ(file_modified_seconds(p), 0u);
  EXPECT_EQ(load_touchosc_layout(p).file->modified, 0u);
  EXPECT_EQ(file_modified_seconds(dir.path() + "/missing"), 0u);
  EXPECT_EQ(file_modified_seconds(std::string("a\0b", 3)), 0u);
}

// Only the last extension goes, a leading dot is part of the name, and a trailing slash is
// ignored; a root, an empty path and ".." have no stem.
TEST(TouchOscLayout, Stems) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/Show.v2.tosc", "Show.v2"}, {"/a/.tosc", ".tosc"}, {"layout", "layout"}, {"/a/b.tosc/", "b"},
      {"/", ""},                      {"", ""},              {"/a/..", ""},        {"x/y.", "y"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(path_stem(in), out) << in;
}

}  // namespace
}  // namespace ksrn
