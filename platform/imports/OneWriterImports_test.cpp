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
    R"re(posix_spawnp|write|pwrite|pwrite64|writev|pwritev|pwritev64|pwritev2|pwritev64v2|)re"
    R"re(__openat64_2|chmod|fchmod|chown|fchown|fallocate|fallocate64|posix_fallocate|)re"
    R"re(posix_fallocate64|sendfile|sendfile64|copy_file_range|splice|)re"
    // A call by number can be any of them.
    R"re(syscall)$)re"
    // The standard file streams (an ifstream opens through basic_filebuf::open too, its
    // mode out of sight, and one opened in and out writes through its buffer), and
    // std::filesystem's changes.
    R"re(|^std::basic_ofstream<|^std::basic_fstream<|^std::basic_ifstream<)re"
    R"re(|^std::basic_filebuf<.*>::open\()re"
    R"re(|^std::filesystem::(copy|copy_file|copy_symlink|rename|remove|remove_all|)re"
    R"re(resize_file|create_hard_link|create_symlink|create_directory_symlink|permissions)\()re"
    // Qt's files, images, printers, processes and settings.
    R"re(|^Q(File|SaveFile|TemporaryFile|TemporaryDir|LockFile|ImageWriter|PdfWriter|Process|)re"
    R"re(FileDevice|TextDocumentWriter)::|^QFileSystemModel::(remove|rmdir|mkdir)\()re"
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
    {"libplatform.a:FileSystem.cpp.o", "^(open|open64|__open_2|rename|link|unlink|rmdir|syscall)$",
     "MoveFile (renameat2 with RENAME_NOREPLACE, by number), DeleteFile, RemoveFolder, "
     "GetTempFileName and the lock files"},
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

// The objects of the fixture (platform/imports/fixture), each a way of writing a file that
// fooled a source scan, compiled with the program's flags, by the name of its source.
std::map<std::string, fs::path> FixtureObjects() {
  std::map<std::string, fs::path> out;
  std::ifstream in(TV_FIXTURE_OBJECTS);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    std::string name = fs::path(line).filename().string();
    name = name.substr(0, name.find('.'));
    out[name] = line;
  }
  return out;
}

// Every way of writing a file that fooled a source scan calls a function that writes, and
// is found whatever the source calls it; reading is not writing.
TEST(OneWriterImports, WaysOfWritingThatFooledTheSourceScanAreFound) {
  const auto objects = FixtureObjects();
  const char* const kWays[] = {"alias",     "using",   "mode",      "stream",    "buffer",
                               "instream",  "macro",   "pointer",   "syscall",   "reopen",
                               "descriptor", "qimage", "qsettings", "qsavefile", "qdocwriter"};
  for (const char* way : kWays) {
    SCOPED_TRACE(way);
    const auto it = objects.find(way);
    ASSERT_NE(it, objects.end()) << "no object of the fixture " << way << " in " << TV_FIXTURE_OBJECTS;
    std::vector<std::string> found;
    for (const Import& i : Imports(it->second, "fixture"))
      if (Writes(i.name)) found.push_back(i.name);
    EXPECT_FALSE(found.empty());
  }
  ASSERT_TRUE(objects.count("reading"));
  for (const Import& i : Imports(objects.at("reading"), "fixture")) EXPECT_FALSE(Writes(i.name)) << i.name;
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
