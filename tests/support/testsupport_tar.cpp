/*
 * Builds tar, zip and gzip data in memory with libarchive. tarBytes and zipBytes pick a format and
 * hand the open writer to archiveBytes, which adds the entries in the order given and frees the
 * writer. gzipBytes drives a writer of its own over plain bytes, and writeTarGz chains tarBytes
 * and gzipBytes into a file. Output from all of them arrives through appendTo, and failed setup,
 * header and close calls throw from check.
 */
#include "testsupport_tar.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

namespace {

// libarchive's write callback: out is the std::string passed to archive_write_open. Returning n
// reports the whole block as taken.
la_ssize_t appendTo(struct archive*, void* out, const void* buf, size_t n) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(buf), n);
  return la_ssize_t(n);
}

// Warnings pass, as ARCHIVE_WARN itself is not below the limit; ARCHIVE_FAILED and ARCHIVE_FATAL
// are lower and throw with libarchive's message.
void check(struct archive* a, int r) {
  if (r < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(a));
}

// The entries written through a, whose format is set; a is freed.
std::string archiveBytes(struct archive* a, const std::vector<TarEntry>& entries) {
  std::string out;
  check(a, archive_write_open(a, &out, nullptr, appendTo, nullptr));
  for (const auto& t : entries) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, t.name.c_str());
    archive_entry_set_perm(e, mode_t(t.mode));
    // A constant time keeps the headers independent of the clock.
    archive_entry_set_mtime(e, 1700000000, 0);
    switch (t.kind) {
      case TarEntry::File:
        archive_entry_set_filetype(e, AE_IFREG);
        // The header goes out before the content, so the size must be known here: data "abc"
        // declares 3 bytes, and 3 follow below.
        archive_entry_set_size(e, la_int64_t(t.data.size()));
        break;
      case TarEntry::Dir: archive_entry_set_filetype(e, AE_IFDIR); break;
      case TarEntry::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, t.data.c_str());
        break;
      case TarEntry::Hardlink:
        // The link target is what makes this a hard link; the type stays that of a regular file,
        // and no content follows.
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, t.data.c_str());
        break;
      case TarEntry::CharDevice:
        archive_entry_set_filetype(e, AE_IFCHR);
        archive_entry_set_rdevmajor(e, 1);
        archive_entry_set_rdevminor(e, 3);
        break;
      case TarEntry::Fifo: archive_entry_set_filetype(e, AE_IFIFO); break;
    }
    check(a, archive_write_header(a, e));
    if (t.kind == TarEntry::File && !t.data.empty()) {
      archive_write_data(a, t.data.data(), t.data.size());
    }
    archive_entry_free(e);
  }
  // Closing writes the archive's end and flushes what is still buffered, so out is complete only
  // after this.
  check(a, archive_write_close(a));
  archive_write_free(a);
  return out;
}

}  // namespace

std::string tarBytes(const std::vector<TarEntry>& entries, TarFormat format) {
  struct archive* a = archive_write_new();
  switch (format) {
    case TarFormat::Ustar: check(a, archive_write_set_format_ustar(a)); break;
    // Restricted pax adds extended headers only for entries that plain ustar cannot express.
    case TarFormat::Pax: check(a, archive_write_set_format_pax_restricted(a)); break;
    case TarFormat::Gnu: check(a, archive_write_set_format_gnutar(a)); break;
  }
  return archiveBytes(a, entries);
}

std::string zipBytes(const std::vector<TarEntry>& entries) {
  struct archive* a = archive_write_new();
  check(a, archive_write_set_format_zip(a));
  check(a, archive_write_set_bytes_in_last_block(a, 1));  // no padding after the archive's end
  return archiveBytes(a, entries);
}

std::string gzipBytes(const std::string& data) {
  std::string out;
  struct archive* a = archive_write_new();
  // The raw format writes the single entry's content with no header around it, so the name set
  // below does not reach the output.
  check(a, archive_write_set_format_raw(a));
  check(a, archive_write_add_filter_gzip(a));
  // Otherwise the last block would be filled up with zeros after the gzip member.
  check(a, archive_write_set_bytes_in_last_block(a, 1));
  check(a, archive_write_open(a, &out, nullptr, appendTo, nullptr));
  struct archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "data");
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_size(e, la_int64_t(data.size()));
  check(a, archive_write_header(a, e));
  if (!data.empty()) archive_write_data(a, data.data(), data.size());
  archive_entry_free(e);
  check(a, archive_write_close(a));
  archive_write_free(a);
  return out;
}

void writeTarGz(const std::string& path, const std::vector<TarEntry>& entries, TarFormat format) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << gzipBytes(tarBytes(entries, format));
  // A failed open shows here too, since the stream stays failed through the write.
  if (!f) throw std::runtime_error("cannot write " + path);
}
