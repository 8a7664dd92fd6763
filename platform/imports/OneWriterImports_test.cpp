// Every file the program writes goes through the writer's own objects: this test reads what
// each object of the program's libraries calls (its undefined symbols, as the linker sees
// them) and fails on every call that opens, makes, replaces or removes a file anywhere
// else. A call is found by what it is, not by how the source spells it: an alias of
// std::filesystem, a using-declaration, a save through a pointer or a mode held in a
// variable all call the same symbol. The source scan (OneWriter_test.cpp) is the second
// guard, for the lines inside the writer's own files.
#include <gtest/gtest.h>

#include <cstdio>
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

// Calls that write, remove or rename files, start programs or make settings files, as the
// demangled name of the symbol an object imports.
const char* const kWriting =
    // The C library and the system.
    R"re(^(fopen|fopen64|freopen|freopen64|fdopen|popen|open|open64|__open_2|__open64_2|)re"
    R"re(openat|openat64|__openat_2|creat|creat64|rename|renameat|renameat2|unlink|unlinkat|)re"
    R"re(remove|truncate|truncate64|ftruncate|ftruncate64|link|linkat|symlink|symlinkat|)re"
    R"re(mkstemp|mkstemp64|mkostemp|mkostemps|mkstemps|tmpfile|tmpfile64|mkfifo|mknod|)re"
    R"re(memfd_create|system|execv|execve|execvp|execvpe|execl|execle|execlp|posix_spawn|)re"
    R"re(posix_spawnp|write|pwrite|pwrite64|writev|pwritev|chmod|fchmod|chown|fchown)$)re"
    // The standard file streams (an ifstream opens through basic_filebuf::open too, its
    // mode out of sight), and std::filesystem's changes.
    R"re(|^std::basic_ofstream<|^std::basic_fstream<|^std::basic_filebuf<.*>::open\()re"
    R"re(|^std::filesystem::(copy|copy_file|copy_symlink|rename|remove|remove_all|)re"
    R"re(resize_file|create_hard_link|create_symlink|create_directory_symlink|permissions)\()re"
    // Qt's files, images, printers, processes and settings.
    R"re(|^Q(File|SaveFile|TemporaryFile|LockFile|ImageWriter|PdfWriter|Process|FileDevice)::)re"
    R"re(|^QDir::(remove|rename|removeRecursively|mkdir|mkpath|rmdir|rmpath)\()re"
    R"re(|^Q(Image|Pixmap|Picture)::save\(|^QPrinter::setOutputFileName\(|^QSettings::QSettings\()re";

// The objects of the writer, and the few others that must call such a function, each with
// the calls it may make and why.
struct Allowed {
  const char* object;  // "<library>:<object file>"
  const char* calls;   // a pattern of the demangled names
  const char* why;
};
const Allowed kAllowed[] = {
    {"libplatform.a:File.cpp.o", "^fopen$", "the one place a disk file is opened"},
    {"libplatform.a:AtomicFile.cpp.o",
     "^(open|open64|__open_2|unlink|rename|link|write|memfd_create|fchmod|fchown)$",
     "the writer: its temporary files, their renames and their owners, and a run's backups "
     "of the files it replaces"},
    {"libplatform.a:RecordFile.cpp.o", "^(ftruncate|ftruncate64|write)$",
     "the catalogue and appended rows, written in place"},
    {"libplatform.a:FileSystem.cpp.o", "^(open|open64|__open_2|rename|link|unlink|rmdir)$",
     "MoveFile, DeleteFile, RemoveFolder, GetTempFileName and the lock files"},
    {"libplatform.a:Shell.cpp.o", "^(write|execvp)$",
     "ShellExecute starts a program; a pipe tells the parent it could not"},
    {"libplatform_qt.a:QtUi.cpp.o", "^QProcess::", "ShellExecute starts a program"},
    {"libplatform_qt.a:Clipboard.cpp.o", "^QImage::save\\(QIODevice",
     "the clipboard's picture is made in memory"},
    {"libplatform_qt.a:View.cpp.o", "^QPrinter::setOutputFileName\\(",
     "a page printed into a file goes to memory first, then through the writer"},
    {"libplatform_qt.a:WinApp.cpp.o", "^QSettings::QSettings\\(",
     "the program's own settings store, never a data file"},
    // fopen's mode is not in its symbol: these open for reading with a mode written out
    // ("rb", "r"), which the source scan checks at every call.
    {"libplatform_qt.a:Document.cpp.o", "^fopen$", "the base open test reads the file"},
    {"libnumerics.a:nml_messages.cpp.o", "^fopen$", "the message file is read"},
    {"libwincomp_splash.a:WCSplashBitmap.cpp.o", "^fopen$", "the splash bitmap is read"},
    {"libapp_shell.a:GridFun_TM.cpp.o", "^fopen$", "a matching run's log is read"},
};

struct Import {
  std::string object;  // "<library>:<object file>"
  std::string name;    // demangled
};

// The undefined symbols of every object of `library` (a static library, or one object
// file of an executable, named "<executable>:<object file>"), demangled.
std::vector<Import> Imports(const fs::path& library, const std::string& executable = "") {
  std::vector<Import> out;
  const std::string command = "nm -A -C -u '" + library.string() + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  pclose(p);
  std::istringstream lines(text);
  const std::string lib = library.filename().string();
  for (std::string line; std::getline(lines, line);) {
    if (!executable.empty()) {
      // "<path>/Obj.cpp.o:                 U name"
      const std::size_t u = line.find(" U ");
      if (u == std::string::npos) continue;
      out.push_back({executable + ":" + lib, line.substr(u + 3)});
      continue;
    }
    // "<path>/libx.a:Obj.cpp.o:                 U name"
    const std::size_t a = line.find(".a:");
    if (a == std::string::npos) continue;
    const std::size_t o = line.find(".o:", a + 3);
    if (o == std::string::npos) continue;
    const std::size_t u = line.find(" U ", o);
    if (u == std::string::npos) continue;
    out.push_back({lib + ":" + line.substr(a + 3, o + 2 - (a + 3)), line.substr(u + 3)});
  }
  return out;
}

bool Writes(const std::string& name) {
  static const std::regex writing(kWriting);
  return std::regex_search(name, writing);
}

const Allowed* AllowedFor(const Import& i) {
  for (const Allowed& a : kAllowed)
    if (i.object == a.object && std::regex_search(i.name, std::regex(a.calls))) return &a;
  return nullptr;
}

// The libraries the program is made of: every static library of the build but the tests'
// helpers and the generators of test data.
std::vector<fs::path> ProgramLibraries() {
  std::vector<fs::path> out;
  const fs::path root(TV_BINARY_DIR);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      if (rel == "tools" || rel == "bench" || rel == "fuzz" || rel == "test-tmp" ||
          rel.rfind("_deps", 0) == 0 || rel.find("CMakeFiles") != std::string::npos)
        it.disable_recursion_pending();
      continue;
    }
    const std::string name = it->path().filename().string();
    if (name.size() > 5 && name.rfind("lib", 0) == 0 && it->path().extension() == ".a" &&
        name.find("testing") == std::string::npos && name.find("synth") == std::string::npos)
      out.push_back(it->path());
  }
  return out;
}

// The object files the executable is made of directly (not through a library).
std::vector<fs::path> ProgramObjects() {
  std::vector<fs::path> out;
  std::ifstream in(TV_PROGRAM_OBJECTS);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.emplace_back(line);
  return out;
}

// Compiles `source` into an object and returns what it imports that writes.
std::vector<std::string> WritingImportsOf(const std::string& source, const std::string& tag) {
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / "imports";
  fs::create_directories(dir);
  const fs::path cpp = dir / (tag + ".cpp"), obj = dir / (tag + ".o"), lib = dir / ("lib" + tag + ".a");
  std::ofstream(cpp) << source;
  fs::remove(lib);
  const std::string command = std::string(TV_CXX_COMPILER) + " -std=c++20 -O2 -c '" +
                              cpp.string() + "' -o '" + obj.string() + "' && ar rcs '" +
                              lib.string() + "' '" + obj.string() + "'";
  if (std::system(command.c_str()) != 0) return {"<did not compile>"};
  std::vector<std::string> found;
  for (const Import& i : Imports(lib))
    if (Writes(i.name)) found.push_back(i.name);
  return found;
}

// The ways a source scan was fooled, each as the compiler sees it: every one calls a
// function that writes, and is found.
TEST(OneWriterImports, WaysOfWritingThatFooledTheSourceScanAreFound) {
  const std::string qt =
      "class QString; class QIODevice;\n"
      "class QImage { public: bool save(const QString&, const char* = nullptr, int = -1) const; };\n"
      "class QSettings { public: enum Format { IniFormat = 1 };\n"
      "  QSettings(const QString&, Format, void* = nullptr); ~QSettings(); };\n";
  const struct {
    const char* tag;
    std::string source;
  } cases[] = {
      {"alias", "#include <filesystem>\nnamespace disk = std::filesystem;\n"
                "void F(const disk::path& a, const disk::path& b) { disk::copy_file(a, b); }\n"},
      {"using", "#include <filesystem>\nusing std::filesystem::copy;\n"
                "void F(const std::filesystem::path& a, const std::filesystem::path& b) { copy(a, b); }\n"},
      {"mode", "#include <cstdio>\nstd::FILE* F(const char* p, const char* m) { return std::fopen(p, m); }\n"},
      {"stream", "#include <fstream>\nvoid F(const char* p) { std::ofstream out(p); out << 1; }\n"},
      {"buffer", "#include <fstream>\n#include <memory>\n"
                 "void F(const char* p) { auto b = std::make_unique<std::filebuf>();"
                 " b->open(p, std::ios::out); b->sputc('x'); }\n"},
      {"pointer", qt + "bool F(const QImage* image, const QString& p) { return image->save(p); }\n"},
      {"settings", qt + "void F(const QString& p) { QSettings s(p, QSettings::IniFormat); }\n"},
      {"syscall", "#include <unistd.h>\nlong F(int fd, const char* b) { return ::write(fd, b, 3); }\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const auto found = WritingImportsOf(c.source, c.tag);
    ASSERT_FALSE(found.empty());
    EXPECT_NE(found.front(), "<did not compile>");
  }
  // Reading is not writing. (A standard stream that reads opens its file through the same
  // basic_filebuf::open, with a mode its symbol does not show: it counts, and the program
  // reads through plat::File.)
  EXPECT_TRUE(WritingImportsOf("#include <cstdio>\n"
                               "std::size_t F(std::FILE* f, char* b) { return std::fread(b, 1, 8, f); }\n",
                               "reading")
                  .empty());
}

TEST(OneWriterImports, OnlyTheWritersObjectsCallWhatWritesAFile) {
  const std::vector<fs::path> libraries = ProgramLibraries();
  std::set<std::string> names;
  for (const fs::path& l : libraries) names.insert(l.filename().string());
  // The whole program is built before this test runs (it depends on the program).
  for (const char* needed : {"libplatform.a", "libplatform_qt.a", "libaecore.a", "libapp_shell.a",
                             "libimagefiles.a"})
    ASSERT_TRUE(names.count(needed)) << needed << " not found under " << TV_BINARY_DIR;
  std::vector<Import> imports;
  for (const fs::path& l : libraries)
    for (Import& i : Imports(l)) imports.push_back(std::move(i));
  // The executable's own objects (its main) are the program too.
  const std::vector<fs::path> objects = ProgramObjects();
  ASSERT_FALSE(objects.empty()) << "no object of the executable listed in " << TV_PROGRAM_OBJECTS;
  bool mainSeen = false;
  for (const fs::path& o : objects) {
    ASSERT_TRUE(fs::exists(o)) << o;
    mainSeen = mainSeen || o.filename() == "main.cpp.o";
    for (Import& i : Imports(o, "tremvia")) imports.push_back(std::move(i));
  }
  EXPECT_TRUE(mainSeen);
  std::vector<std::string> offenders;
  std::set<const Allowed*> used;
  for (const Import& i : imports) {
    if (!Writes(i.name)) continue;
    if (const Allowed* a = AllowedFor(i)) {
      used.insert(a);
      continue;
    }
    offenders.push_back(i.object + ": " + i.name);
  }
  std::string list;
  for (const auto& o : offenders) list += "\n  " + o;
  EXPECT_TRUE(offenders.empty()) << "objects that write files outside the writer:" << list;
  for (const Allowed& a : kAllowed)
    EXPECT_TRUE(used.count(&a)) << a.object << " no longer calls " << a.calls << " (" << a.why
                                << "): drop it from the list";
}

}  // namespace
