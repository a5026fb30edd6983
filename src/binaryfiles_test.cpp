// Every file the program reads or writes holds bytes, never text: the same
// bytes on every system (a file opened in text mode on Windows would not).
#include <gtest/gtest.h>

#include "digest.h"
#include "download.h"
#include "fsutil.h"
#include "testsupport_httpserver.h"
#include "testsupport_paths.h"
#include "version.h"

// Bytes a file opened in text mode would change (CR LF folded into LF, 0x1A
// ending a read) and NUL and 0xFF, through every writer and reader of files:
// the download, the copy, the replace, the backup, the hashes.
TEST(BinaryFiles, EveryWriterAndReaderKeepsTheBytes) {
  TestHttpServer srv;
  TempDir dir;
  std::string body;
  for (int i = 0; i < 4; i++) body += std::string("\x0d\x0a\x1a\x00\xff", 5);
  const std::string sha1 = "5f452432b245566c739e0b4b2ea88d2b9b1f2896";
  EXPECT_EQ(sha256Hex(body), "b7f5e7685650e9d304059bd8cc98f2a86044675c88054cbde2096d4a33c80ad2");
  Sha1Stream sum;
  sum.update(body);
  EXPECT_EQ(sum.hex(), sha1);

  srv.on("/b.jar", Reply::ok(body));
  const std::string got = dir / "got.jar";
  HttpAgent agent{"brisvaldine-installer/1.0.2"};
  ASSERT_FALSE(download(agent, srv.url("/b.jar"), got, sha1, [](int64_t, int64_t) {}));
  EXPECT_EQ(readFile(got).value, body);
  EXPECT_EQ(fileSHA1(got).value, sha1);

  ASSERT_FALSE(copyFile(got, dir / "copy.jar"));
  EXPECT_EQ(readFile(dir / "copy.jar").value, body);

  ASSERT_FALSE(replaceFile(dir / "replaced", "old\r\n"));
  ASSERT_FALSE(replaceFile(dir / "replaced", body));
  EXPECT_EQ(readFile(dir / "replaced").value, body);
  ASSERT_FALSE(writeBackup(dir / "replaced", body));
  EXPECT_EQ(readFile(dir / "replaced.bak").value, body);
  ASSERT_FALSE(writeFile(dir / "written", body));
  EXPECT_EQ(readFile(dir / "written").value, body);
  EXPECT_EQ(fileSHA1(dir / "written").value, sha1);
}
