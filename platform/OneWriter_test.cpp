// Every file the program replaces or creates goes through plat::AtomicFile, and every file it
// writes in place through plat::RecordFile: the plain plat::File cannot be opened for
// writing at all (File.h), so most other ways do not compile. This test is the second
// guard, for the ways the types cannot stop: the C library, the system's calls, the
// standard streams and file-system functions, Qt's files and images, other programs.
// It reads every source of the program, the platform layer included, and fails on each
// place that writes a file another way. The few places that must (the writers themselves,
// a build step, a pipe to a child) are listed one code line each, with the reason; any
// other line of the same file is checked like every other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Allowed {
  const char* file;
  const char* line;  // the code of the one line allowed, blanks at both ends dropped
  const char* why;
};

const Allowed kAllowed[] = {
    {"platform/File.cpp", "f_ = std::fopen(resolved.c_str(), clean.c_str());",
     "the one place a disk file is opened; only AtomicFile and RecordFile may ask for a "
     "write mode (File.h)"},
    {"platform/AtomicFile.cpp",
     "fd = ::open(temp_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);",
     "the writer makes its own temporary file"},
    {"platform/AtomicFile.cpp",
     "const int fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);",
     "an empty file that reserves a name of the program's own"},
    {"platform/AtomicFile.cpp", "::unlink(temp_.c_str());",
     "the writer removes its own temporary file"},
    {"platform/AtomicFile.cpp",
     "if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail(errno);",
     "the writer puts the new version in place"},
    {"platform/AtomicFile.cpp", "if (::rename(src.c_str(), dst.c_str()) != 0) return fail(errno);",
     "the writer puts a finished file in place of another in one step"},
    {"platform/AtomicFile.cpp", "::unlink(pending_[i].temp.c_str());",
     "a run removes the temporary files it will not put in place"},
    {"platform/AtomicFile.cpp", "else if (::rename(p.temp.c_str(), p.target.c_str()) != 0)",
     "a run puts its settled files in place"},
    {"platform/AtomicFile.cpp", "if (::link(target.c_str(), backup.c_str()) == 0) return backup;",
     "a run keeps the old bytes of a file it replaces under a second name"},
    {"platform/AtomicFile.cpp",
     "const int out = ::open(backup.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);",
     "or, where the file system has no second names, in a copy"},
    {"platform/AtomicFile.cpp",
     "const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(r - done));",
     "the copy of the old bytes"},
    {"platform/AtomicFile.cpp", "::unlink(backup.c_str());", "a copy that failed goes"},
    {"platform/AtomicFile.cpp", "if (!b.empty()) ::unlink(b.c_str());",
     "the backups of files that were not replaced go"},
    {"platform/AtomicFile.cpp",
     "const int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);",
     "the journal of a run of one whole is written to a temporary file of its own"},
    {"platform/AtomicFile.cpp",
     "const ssize_t w = ::write(fd, text.data() + done, text.size() - done);",
     "the journal's text"},
    {"platform/AtomicFile.cpp", "if (::rename(temp.c_str(), journal.c_str()) != 0) err = errno;",
     "the journal is put in place before the run's first rename"},
    {"platform/AtomicFile.cpp", "if (fd >= 0) ::unlink(temp.c_str());",
     "a journal that could not be written goes"},
    {"platform/AtomicFile.cpp", "if (renamed) ::unlink(journal.c_str());",
     "so does one put in place whose folder could not be flushed"},
    {"platform/AtomicFile.cpp", "::unlink(journal.c_str());",
     "the journal goes once every file of the whole is in place"},
    {"platform/AtomicFile.cpp", "if (!journal.empty()) ::unlink(journal.c_str());",
     "the journal goes when the whole was put back"},
    {"platform/AtomicFile.cpp",
     "if (waiting[i] && ::rename(JoinPath(folder, entries[i].temp).c_str(),",
     "the next write finishes a run of one whole that a kill cut short"},
    {"platform/AtomicFile.cpp",
     "if (!e.backup.empty()) ::unlink(JoinPath(folder, e.backup).c_str());",
     "its old bytes go once every file is in place"},
    {"platform/AtomicFile.cpp", "::unlink(journalPath.c_str());", "and its journal"},
    {"platform/AtomicFile.cpp", "if (!d.backup.empty()) ::unlink(d.backup.c_str());",
     "the backups go once the whole batch is in place"},
    {"platform/AtomicFile.cpp", "if (err == 0 && (d->backup.empty() ? ::unlink(target.c_str())",
     "a file new to the folder goes again when its batch cannot be put in place"},
    {"platform/AtomicFile.cpp", ": ::rename(d->backup.c_str(), target.c_str())) != 0)",
     "a replaced file gets its old bytes back when its batch cannot be put in place"},
    {"platform/AtomicFile.cpp",
     "if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());",
     "the writer removes temporary files that killed runs left"},
    {"platform/RecordFile.cpp", "return ::ftruncate(fileno(f_), static_cast<off_t>(length)) == 0;",
     "the catalogue cuts a record that did not finish"},
    {"platform/RecordFile.cpp", "if (::ftruncate(fd, before) != 0 && error_ == 0) error_ = errno;",
     "a row that did not finish goes again"},
    {"platform/RecordFile.cpp", "const ssize_t w = ::write(fd, p + done, allowed - done);",
     "rows are appended whole in one piece"},
    {"platform/FileSystem.cpp",
     "rc = Exists(dst) ? -1 : ::rename(src.c_str(), dst.c_str());", "MoveFile"},
    {"platform/FileSystem.cpp", "rc = ::link(src.c_str(), dst.c_str());", "MoveFile"},
    {"platform/FileSystem.cpp", "if (rc == 0) ::unlink(src.c_str());", "MoveFile"},
    {"platform/FileSystem.cpp", "bool ok = ::unlink(p.c_str()) == 0;", "DeleteFile"},
    {"platform/FileSystem.cpp",
     "int fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);",
     "GetTempFileName makes an empty file that reserves its name"},
    {"platform/FileSystem.cpp", "fd_ = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);",
     "a lock file, never written"},
    {"platform/Shell.cpp", "(void)!write(pipefd[1], &fail, 1);",
     "a pipe that tells the parent the child could not start"},
    {"platform/Shell.cpp", "execvp(argv[0], argv.data());", "ShellExecute starts a program"},
    {"platform/qt/QtUi.cpp", "QProcess process;",
     "ShellExecute starts a program, and says why when it cannot"},
    {"platform/qt/Clipboard.cpp", "img.save(&buf, \"PNG\");",
     "the clipboard's picture is made in memory"},
    {"imagefiles/ImageFormatTable.cpp", "return e->save(path, d, format);",
     "the codec of the extension, which writes through the writer (img_stream.cpp)"},
    {"platform/qt/WinApp.cpp",
     "return std::make_unique<QSettings>(ToQ(m_profileFile), QSettings::IniFormat);",
     "the program's own settings file (recent files, options), never a data file"},
    {"platform/qt/WinApp.cpp", "return std::make_unique<QSettings>(ToQ(org), ToQ(m_pszAppName));",
     "the program's own settings store"},
    {"platform/qt/View.cpp", "printer->setOutputFileName(QString::fromStdString(held.Path()));",
     "a page printed into a file goes to memory first, then through the writer"},
    {"platform/qt/View.cpp", "printer->setOutputFileName(file);",
     "the printer is given back the file the user chose"},
    {"base/util/KZ_InetFile.cpp", "ok = file->Open(path, mode);",
     "the mode is a ReadMode, checked where the caller writes it out"},
    {"wincomp/grid/SGTestGrid.h", ": system(std::move(options)) {",
     "a member named system, not the C library's"},
    {"numerics/messages/make_nmlerr.cpp",
     "std::ofstream out(temp, std::ios::binary | std::ios::trunc);",
     "a build step that makes the message file, not part of the program"},
    {"numerics/messages/make_nmlerr.cpp",
     "if (std::rename(temp.c_str(), argv[2]) != 0) return Fail(std::string(\"cannot write \") + "
     "argv[2]), 1;",
     "the same build step"},
};

bool NotTheProgram(const std::string& rel) {
  // Tests, the generators of test data, benchmarks and fuzzers write their own fixtures.
  static const char* const kFolders[] = {"tests/", "tools/", "bench/", "fuzz/", "build",
                                         "examples/", "scripts/", "cmake/", "."};
  for (const char* f : kFolders)
    if (rel.rfind(f, 0) == 0) return true;
  const std::string name = fs::path(rel).filename().string();
  std::string lower = name;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return name.find("_test") != std::string::npos || lower.find("testkit") != std::string::npos ||
         name.find("test_support") != std::string::npos ||
         rel.rfind("platform/testing/", 0) == 0 ||
         // ways of writing a file, compiled for the object check to find, never linked
         rel.rfind("platform/imports/fixture/", 0) == 0;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether `p` is a C++ source or header of any suffix a file may be included by.
bool IsSource(const fs::path& p) {
  static const std::set<std::string> kSuffixes = {".cpp", ".cc",  ".cxx", ".c++", ".c",
                                                  ".h",   ".hh",  ".hpp", ".hxx", ".h++",
                                                  ".inl", ".ipp", ".tpp", ".tcc", ".inc",
                                                  ".ixx", ".cppm"};
  std::string ext = p.extension().string();
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return kSuffixes.count(ext) != 0;
}

// The text with comments blanked (line ends kept, so offsets keep their lines) and
// #include lines blanked (a header's name is no call); a macro's body is code like any
// other.
std::string Code(const std::string& text) {
  std::string out = text;
  enum { Plain, Line, Block, Str, Chr } st = Plain;
  bool lineStart = true;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    const char n = i + 1 < out.size() ? out[i + 1] : '\0';
    switch (st) {
      case Plain:
        if (lineStart && c == '#') {
          std::size_t k = i + 1;
          while (k < out.size() && (out[k] == ' ' || out[k] == '\t')) ++k;
          if (out.compare(k, 7, "include") == 0 || out.compare(k, 6, "import") == 0) {
            while (i < out.size() && out[i] != '\n') out[i++] = ' ';
            lineStart = true;
            continue;
          }
        }
        if (c == '/' && n == '/') st = Line, out[i] = ' ';
        else if (c == '/' && n == '*') st = Block, out[i] = out[i + 1] = ' ', ++i;
        else if (c == '"') st = Str;
        else if (c == '\'') st = Chr;
        break;
      case Line:
        if (c == '\n') st = Plain;
        else out[i] = ' ';
        break;
      case Block:
        if (c == '*' && n == '/') st = Plain, out[i] = out[i + 1] = ' ', ++i;
        else if (c != '\n') out[i] = ' ';
        break;
      case Str:
        if (c == '\\') ++i;
        else if (c == '"') st = Plain;
        break;
      case Chr:
        if (c == '\\') ++i;
        else if (c == '\'') st = Plain;
        break;
    }
    if (c == '\n') lineStart = true;
    else if (c != ' ' && c != '\t') lineStart = false;
  }
  return out;
}

// The code with the contents of its string literals blanked (quotes kept), so that a
// text that only names a call is not taken for one; offsets stay as they were.
std::string WithoutStrings(const std::string& code) {
  std::string out = code;
  bool str = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!str) {
      if (out[i] == '"' && !(i > 0 && out[i - 1] == '\'')) str = true;
      continue;
    }
    if (out[i] == '\\' && i + 1 < out.size()) {
      out[i] = out[i + 1] = ' ';
      ++i;
    } else if (out[i] == '"') {
      str = false;
    } else if (out[i] != '\n') {
      out[i] = ' ';
    }
  }
  return out;
}

// The arguments of the call whose "(" is at `open`, however many lines they span.
std::string Arguments(const std::string& code, std::size_t open) {
  int depth = 0;
  bool str = false;
  for (std::size_t i = open; i < code.size(); ++i) {
    const char c = code[i];
    if (str) {
      if (c == '\\') ++i;
      else if (c == '"') str = false;
      continue;
    }
    if (c == '"') str = true;
    else if (c == '(') ++depth;
    else if (c == ')' && --depth == 0) return code.substr(open + 1, i - open - 1);
  }
  return code.substr(open + 1);
}

std::vector<std::string> SplitTopLevel(const std::string& args) {
  std::vector<std::string> out(1);
  int depth = 0;
  bool str = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const char c = args[i];
    if (str) {
      out.back() += c;
      if (c == '\\' && i + 1 < args.size()) out.back() += args[++i];
      else if (c == '"') str = false;
      continue;
    }
    if (c == '"') str = true;
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) out.emplace_back();
    else out.back() += c;
  }
  for (auto& a : out) {
    a.erase(0, a.find_first_not_of(" \t\r\n"));
    a.erase(a.find_last_not_of(" \t\r\n") + 1);
  }
  return out;
}

bool IsReadLiteral(const std::string& arg) {
  static const std::regex read(R"re(^"r[bt]?"$)re");
  return std::regex_match(arg, read);
}

std::string Trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return std::string();
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

struct Finding {
  int line;
  std::string what;
};

// The type named where `name` is last declared before `at` in `code` (or in `header`,
// the class's own header, for members).
std::string DeclaredType(const std::string& code, std::size_t at, const std::string& name,
                         const std::string& header) {
  const std::regex decl(R"re(\b(\w+)\s*(<[^<>;]*>)?(\s+|\s*[&*]\s*))re" + name +
                        R"re(\s*(;|=|\(|\{|,|\)))re");
  const std::regex made(R"re(\bauto\s*\*?\s*)re" + name +
                        R"re(\s*=\s*std::make_unique<\s*(?:plat::)?(\w+)\s*>)re");
  std::string type;
  auto look = [&](const std::string& text, std::size_t end) {
    const std::string part = text.substr(0, end);
    for (auto it = std::sregex_iterator(part.begin(), part.end(), decl); it != std::sregex_iterator(); ++it) {
      const std::string t = (*it)[1].str();
      if (t != "return" && t != "else" && t != "auto" && t != "const") type = t;
    }
    for (auto it = std::sregex_iterator(part.begin(), part.end(), made); it != std::sregex_iterator(); ++it)
      type = (*it)[1].str();
  };
  look(header, header.size());
  look(code, at);
  if (type.empty()) look(code, code.size());  // a member declared further down its class
  return type;
}

// The places in `text` that write a file without the program's two writers.
std::vector<Finding> RawWriters(const std::string& text, const std::string& header = "") {
  const std::string code = Code(text);
  const std::string bare = WithoutStrings(code);
  std::vector<Finding> found;
  auto lineOf = [&](std::size_t pos) {
    return static_cast<int>(std::count(code.begin(), code.begin() + static_cast<long>(pos), '\n')) + 1;
  };
  auto flag = [&](std::size_t pos, const std::string& what) { found.push_back({lineOf(pos), what}); };
  // Calls that are not members of an object (so not Open of a File, not QPainter::save()).
  auto notMember = [&](std::size_t pos) {
    std::size_t i = pos;
    while (i > 0 && (code[i - 1] == ' ' || code[i - 1] == '\t' || code[i - 1] == '\n')) --i;
    return !(i > 0 && code[i - 1] == '.') && !(i > 1 && code[i - 1] == '>' && code[i - 2] == '-');
  };
  auto each = [&](const char* pattern, auto&& judge) {
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(bare.begin(), bare.end(), re); it != std::sregex_iterator(); ++it) {
      const std::size_t pos = static_cast<std::size_t>(it->position(0));
      judge(pos, *it);
    }
  };

  // The C library: a file opened with anything but a read mode written out where it is
  // opened (a mode in a variable counts as a write).
  each(R"re(\b(fopen|fopen64|_wfopen)\s*\()re", [&](std::size_t pos, const std::smatch& m) {
    const auto args = SplitTopLevel(Arguments(code, pos + m.length(0) - 1));
    if (args.size() < 2 || !IsReadLiteral(args[1])) flag(pos, m[1].str() + " with a write mode");
  });
  // Handles made from other handles, pipes to programs, temporary files, whole programs.
  each(R"re(\b(freopen|fdopen|popen|_popen|tmpfile|mkstemp|mkostemp|mkstemps|creat|openat|open64|truncate|link|symlink|linkat|symlinkat|renameat|renameat2|unlink|unlinkat|system|_wsystem|execl|execlp|execle|execv|execvp|execvpe|posix_spawn|posix_spawnp|ftruncate|rename|_wrename)\s*\()re",
       [&](std::size_t pos, const std::smatch& m) {
         if (notMember(pos)) flag(pos, m[1].str());
       });
  // The system's write of a descriptor (a function of one's own named write is no write).
  each(R"re(\b(write|pwrite|writev|pwritev)\s*\()re", [&](std::size_t pos, const std::smatch& m) {
    if (notMember(pos) && SplitTopLevel(Arguments(code, pos + m.length(0) - 1)).size() >= 3)
      flag(pos, m[1].str());
  });
  // remove() of a path (one argument); std::remove of a range is the algorithm.
  each(R"re(\bremove\s*\()re", [&](std::size_t pos, const std::smatch& m) {
    if (!notMember(pos)) return;
    if (SplitTopLevel(Arguments(code, pos + m.length(0) - 1)).size() == 1) flag(pos, "remove");
  });
  // The system's open: only reading, said in its flags.
  each(R"re(\bopen\s*\()re", [&](std::size_t pos, const std::smatch& m) {
    if (!notMember(pos)) return;
    const std::string args = Arguments(code, pos + m.length(0) - 1);
    static const std::regex writes(R"re(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND|O_TMPFILE)re");
    if (std::regex_search(args, writes) || args.find("O_RDONLY") == std::string::npos)
      flag(pos, "open for writing");
  });
  // Streams, Qt's files and writers, std::filesystem's changes.
  each(R"re(\b(std::)?(ofstream|fstream|wofstream|wfstream|basic_ofstream|basic_fstream|filebuf|wfilebuf|basic_filebuf|QFile|QSaveFile|QTemporaryFile|QTemporaryDir|QImageWriter|QPdfWriter|QLockFile|QProcess|QDir)\b)re",
       [&](std::size_t pos, const std::smatch& m) { flag(pos, m[2].str()); });
  each(R"re(\b(copy_file|copy_symlink|resize_file|create_hard_link|create_symlink|create_directory_symlink|remove_all|permissions)\s*\()re",
       [&](std::size_t pos, const std::smatch& m) { flag(pos, m[1].str()); });
  each(R"re(\b(?:filesystem|fs)\s*::\s*(copy|rename|remove)\s*\()re",
       [&](std::size_t pos, const std::smatch& m) { flag(pos, "std::filesystem::" + m[1].str()); });
  // A settings store made on a path of its own writes that file.
  each(R"re(\bQSettings\s*(>\s*\(|\w+\s*[({]|[({]))re",
       [&](std::size_t pos, const std::smatch&) { flag(pos, "QSettings"); });
  // QImage::save, QPixmap::save... (QPainter::save() takes nothing), setOutputFileName.
  each(R"re((?:\.|->)\s*(save|setOutputFileName)\s*\(\s*[^)\s])re",
       [&](std::size_t pos, const std::smatch& m) { flag(pos, m[1].str() + " to a file"); });
  // Open of an object that is not one of the two writers, with a mode that could write.
  each(R"re(\b(\w+)\s*(\.|->)\s*(Open|OpenAppend)\s*\()re", [&](std::size_t pos, const std::smatch& m) {
    const auto args = SplitTopLevel(Arguments(code, pos + m.length(0) - 1));
    if (args.size() < 2 || IsReadLiteral(args.back())) return;
    static const std::regex number(R"re(^[-+]?[0-9.]+[a-zA-Z]*$)re");
    if (args.size() > 2 && args.back().find('"') == std::string::npos) return;  // not a file mode
    if (std::regex_match(args.back(), number)) return;
    const std::string type = DeclaredType(code, pos, m[1].str(), header.empty() ? "" : Code(header));
    if (type != "AtomicFile" && type != "RecordFile")
      flag(pos, m[1].str() + "." + m[3].str() + " with a write mode on a " +
                    (type.empty() ? std::string("file of unknown type") : type));
  });
  // One finding a line, however many rules it meets.
  std::stable_sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const Finding& a, const Finding& b) { return a.line == b.line; }),
              found.end());
  return found;
}

int Count(const std::string& text) { return static_cast<int>(RawWriters(text).size()); }

TEST(OneWriter, TheScanSeesEveryWayOfWritingAFile) {
  const char* const raw[] = {
      "std::FILE* f = std::fopen(p.c_str(), \"wt\");",
      "FILE* f = fopen(p, \"a+\");",
      "FILE* f = fopen(p, \"rb+\");",
      "const char* mode = \"wb\";\nFILE* f = std::fopen(p.c_str(), mode);",
      "FILE* f = std::fopen(p.c_str(),\n                    \"w\");",
      "FILE* f = std::freopen(p.c_str(), \"r\", stdin);",
      "FILE* f = fdopen(fd, \"w\");",
      "FILE* f = popen(\"cat > x\", \"w\");",
      "int fd = open(p, O_WRONLY | O_CREAT, 0644);",
      "int fd = ::open(p,\n  O_RDWR);",
      "int fd = open(p, flags);",
      "int fd = ::creat(p, 0644);",
      "std::ofstream out(path, std::ios::binary);",
      "std::filebuf fb;\nfb.open(path, std::ios::out);",
      "std::fstream io(path);",
      "std::filesystem::copy_file(a, b);",
      "fs::resize_file(a, 0);",
      "std::filesystem::rename(a, b);",
      "fs::remove(a);",
      "std::filesystem::remove_all(dir);",
      "std::rename(a, b);",
      "std::remove(path.c_str());",
      "::unlink(path.c_str());",
      "image.save(QString::fromStdString(path), \"PNG\");",
      "QTemporaryFile t;",
      "QFile f(name);",
      "std::system(\"rm -f x\");",
      "plat::File f;\nf.Open(path, \"r+b\");",
      "QImage* image = &page;\nimage->save(path);",
      "QSettings s(path, QSettings::IniFormat);",
      "plat::File f;\nf.Open(path, mode);",
      "plat::File f;\nf.Open(path, bin ? \"wb\" : \"wt\");",
      // A name an AtomicFile has elsewhere in the file: what counts is its own declaration.
      ("void A() { plat::AtomicFile f; f.Open(p, \"wb\"); }\n"
       "void B() { plat::File f; f.Open(p, \"wb\"); }"),
      // A macro's body, on its own line or continued.
      "#define SAVE(p) std::fopen((p), \"w\")\nSAVE(path);",
      "#define GONE(p) \\\n  ::unlink(p)\nint x = 0;",
      "  #  define KEEP(a, b) std::filesystem::copy_file(a, b)",
  };
  for (const char* text : raw) EXPECT_EQ(Count(text), 1) << text;

  const char* const fine[] = {
      "std::FILE* f = std::fopen(p, \"r\");",
      "std::FILE* f = std::fopen(p.c_str(),\n \"rb\");",
      "#include <fstream>\nstd::ifstream in(path);",
      "#  include <cstdio>\n#define READ(p) std::fopen((p), \"rb\")",
      "// std::ofstream out(path);\nint x = 0;",
      "/* fopen(p, \"w\") */ int x = 0;",
      "const char* s = \"call fopen(p, w) here\";",
      "int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);",
      "plat::AtomicFile f;\nif (!f.Open(path, \"wt\")) return;",
      "plat::AtomicFile out;\nout.Open(path, mode == 'b' ? \"wb\" : \"wt\");",
      "auto f = std::make_unique<plat::RecordFile>();\nf->Open(path, \"r+b\");",
      "plat::File f;\nif (!f.Open(path, \"rb\")) return;",
      "v.erase(std::remove(v.begin(), v.end(), x), v.end());",
      "painter.save();\ndc.save();",
      "renameButton.Open(item, 3);",
      "plat::RenameFile(a, b);",
  };
  for (const char* text : fine) EXPECT_EQ(Count(text), 0) << text;
}

// Every file a source may include is read, whatever its suffix.
TEST(OneWriter, EverySuffixOfACppFileIsScanned) {
  for (const char* name : {"a.cpp", "a.h", "a.hpp", "a.inl", "a.ipp", "a.cc", "a.tpp", "A.HPP"})
    EXPECT_TRUE(IsSource(name)) << name;
  for (const char* name : {"a.txt", "a.md", "CMakeLists.txt", "a.cmake", "a.py"})
    EXPECT_FALSE(IsSource(name)) << name;
}

TEST(OneWriter, AMemberDeclaredInTheClassHeaderHasItsType) {
  const std::string source = "bool W::Open(const std::string& p) { return f_.Open(p, \"wb\"); }";
  EXPECT_TRUE(RawWriters(source, "class W {\n  plat::AtomicFile f_;\n};").empty());
  EXPECT_EQ(RawWriters(source, "class W {\n  plat::File f_;\n};").size(), 1u);
}

TEST(OneWriter, EveryFileTheProgramWritesGoesThroughTheWriters) {
  const fs::path root(TV_SOURCE_DIR);
  ASSERT_TRUE(fs::exists(root / "platform" / "AtomicFile.h")) << root;
  std::vector<std::string> offenders;
  std::map<const Allowed*, int> seen;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      if (NotTheProgram(rel + "/")) it.disable_recursion_pending();
      continue;
    }
    if (!IsSource(it->path()) || NotTheProgram(rel)) continue;
    const std::string text = ReadAll(it->path());
    fs::path header = it->path();
    header.replace_extension(".h");
    const std::string headerText =
        header != it->path() && fs::exists(header) ? ReadAll(header) : "";
    std::vector<std::string> lines;
    {
      std::istringstream in(text);
      std::string l;
      while (std::getline(in, l)) lines.push_back(l);
    }
    for (const Finding& f : RawWriters(text, headerText)) {
      const std::string line =
          f.line >= 1 && f.line <= static_cast<int>(lines.size()) ? Trimmed(lines[f.line - 1]) : "";
      const Allowed* ok = nullptr;
      for (const Allowed& a : kAllowed)
        if (rel == a.file && line == a.line) ok = &a;
      // Each allowed line once: a copy of it elsewhere in the writer's files is another
      // way of writing, checked like any other.
      if (ok && ++seen[ok] == 1) continue;
      offenders.push_back(rel + ":" + std::to_string(f.line) + ": " + f.what + ": " + line);
    }
  }
  std::string list;
  for (const auto& o : offenders) list += "\n  " + o;
  EXPECT_TRUE(offenders.empty()) << "files written outside plat::AtomicFile and plat::RecordFile:"
                                 << list;
  // An allowed line that no longer writes (or moved) is dropped from the list.
  for (const Allowed& a : kAllowed)
    EXPECT_TRUE(seen.count(&a) != 0) << a.file << ": \"" << a.line << "\" is allowed (" << a.why
                                << ") but is not there any more";
}

}  // namespace
