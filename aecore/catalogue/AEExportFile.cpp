/*
 * Gathers an export's text and bytes in one in-memory string and writes them to disk in one step
 * through the atomic writer, telling the user why when the file cannot be opened or finished.
 * Printf and Append only grow the buffer; nothing reaches the path before Commit. Small helpers
 * remove a regular file that a failed write left, escape XML text and take a lower-case extension.
 */
#include "aecore/catalogue/AEExportFile.h"

#include <cstdarg>
#include <filesystem>

#include "base/util/KZ_FileUtil.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"

void AEExportFile::Printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  m_Buf += plat::FormatV(fmt, args);
  va_end(args);
}

void AEExportFile::Append(const void* bytes, std::size_t n) {
  m_Buf.append(static_cast<const char*>(bytes), n);
}

bool AEExportFile::Commit() {
  plat::AtomicFile f;
  if (!f.Open(m_strPath, "wb")) {
    plat::AfxMessageBox(m_strPath + " cannot be created.\n" + f.Reason(), MB_ICONEXCLAMATION);
    return false;
  }
  // An empty buffer skips the write but is still committed, so the path then holds an empty file.
  if (!m_Buf.empty()) f.Write(m_Buf.data(), m_Buf.size());
  if (!f.Commit()) {
    plat::AfxMessageBox(m_strPath + " could not be written.\n" + f.Reason(), MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

void AE_RemoveFailedFile(const std::string& path) {
  // Only a regular file is ours to remove: a device or pipe named as the target stays.
  std::error_code ec;
  // The check and the delete both use the resolved path, so they act on the same file.
  const std::string resolved = plat::ResolvePath(path);
  if (std::filesystem::is_regular_file(resolved, ec)) plat::DeleteFile(resolved);
}

std::string AE_XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Quotes and apostrophes pass unchanged; only these three characters are replaced.
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::string AE_LowerExt(const std::string& path) { return plat::ToLower(KZ_GetFileExt(path)); }
