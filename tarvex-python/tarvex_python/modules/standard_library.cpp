// The tables of the standard library's modules and of the few that look project code up by
// name, with the searches over them.
#include "tarvex_python/modules/standard_library.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

namespace tarvex {
namespace {

// Every top-level module of the standard library of Python 3.10 to 3.15, the union: modules
// removed in 3.11 to 3.13 (`binhex`, `distutils`, `imp`, `asyncore`, `cgi`, `telnetlib`, ...)
// and added since (`tomllib`, `_colorize`, `annotationlib`, `compression`, `profiling`, ...).
// Sorted bytewise, for binary search.
// clang-format off
constexpr std::array<std::string_view, 329> kStandardModules = {
    "__future__", "_abc", "_aix_support", "_android_support", "_apple_support", "_ast", "_asyncio",
    "_bisect", "_blake2", "_bootsubprocess", "_bz2", "_codecs", "_codecs_cn", "_codecs_hk",
    "_codecs_iso2022", "_codecs_jp", "_codecs_kr", "_codecs_tw", "_collections", "_collections_abc",
    "_colorize", "_compat_pickle", "_compression", "_contextvars", "_crypt", "_csv", "_ctypes",
    "_curses", "_curses_panel", "_datetime", "_dbm", "_decimal", "_elementtree",
    "_frozen_importlib", "_frozen_importlib_external", "_functools", "_gdbm", "_hashlib", "_heapq",
    "_hmac", "_imp", "_interpchannels", "_interpqueues", "_interpreters", "_io", "_ios_support",
    "_json", "_locale", "_lsprof", "_lzma", "_markupbase", "_md5", "_msi", "_multibytecodec",
    "_multiprocessing", "_opcode", "_opcode_metadata", "_operator", "_osx_support", "_overlapped",
    "_pickle", "_posixshmem", "_posixsubprocess", "_py_abc", "_py_warnings", "_pydatetime",
    "_pydecimal", "_pyio", "_pylong", "_pyrepl", "_queue", "_random", "_remote_debugging",
    "_scproxy", "_sha1", "_sha2", "_sha256", "_sha3", "_sha512", "_signal", "_sitebuiltins",
    "_socket", "_sqlite3", "_sre", "_ssl", "_stat", "_statistics", "_string", "_strptime",
    "_struct", "_suggestions", "_symtable", "_sysconfig", "_thread", "_threading_local", "_tkinter",
    "_tokenize", "_tracemalloc", "_types", "_typing", "_uuid", "_warnings", "_weakref",
    "_weakrefset", "_winapi", "_wmi", "_zoneinfo", "_zstd", "abc", "aifc", "annotationlib",
    "antigravity", "argparse", "array", "ast", "asynchat", "asyncio", "asyncore", "atexit",
    "audioop", "base64", "bdb", "binascii", "binhex", "bisect", "builtins", "bz2", "cProfile",
    "calendar", "cgi", "cgitb", "chunk", "cmath", "cmd", "code", "codecs", "codeop", "collections",
    "colorsys", "compileall", "compression", "concurrent", "configparser", "contextlib",
    "contextvars", "copy", "copyreg", "crypt", "csv", "ctypes", "curses", "dataclasses", "datetime",
    "dbm", "decimal", "difflib", "dis", "distutils", "doctest", "email", "encodings", "ensurepip",
    "enum", "errno", "faulthandler", "fcntl", "filecmp", "fileinput", "fnmatch", "fractions",
    "ftplib", "functools", "gc", "genericpath", "getopt", "getpass", "gettext", "glob", "graphlib",
    "grp", "gzip", "hashlib", "heapq", "hmac", "html", "http", "idlelib", "imaplib", "imghdr",
    "imp", "importlib", "inspect", "io", "ipaddress", "itertools", "json", "keyword", "lib2to3",
    "linecache", "locale", "logging", "lzma", "mailbox", "mailcap", "marshal", "math", "mimetypes",
    "mmap", "modulefinder", "msilib", "msvcrt", "multiprocessing", "netrc", "nis", "nntplib", "nt",
    "ntpath", "nturl2path", "numbers", "opcode", "operator", "optparse", "os", "ossaudiodev",
    "pathlib", "pdb", "pickle", "pickletools", "pipes", "pkgutil", "platform", "plistlib", "poplib",
    "posix", "posixpath", "pprint", "profile", "profiling", "pstats", "pty", "pwd", "py_compile",
    "pyclbr", "pydoc", "pydoc_data", "pyexpat", "queue", "quopri", "random", "re", "readline",
    "reprlib", "resource", "rlcompleter", "runpy", "sched", "secrets", "select", "selectors",
    "shelve", "shlex", "shutil", "signal", "site", "smtpd", "smtplib", "sndhdr", "socket",
    "socketserver", "spwd", "sqlite3", "sre_compile", "sre_constants", "sre_parse", "ssl", "stat",
    "statistics", "string", "stringprep", "struct", "subprocess", "sunau", "symtable", "sys",
    "sysconfig", "syslog", "tabnanny", "tarfile", "telnetlib", "tempfile", "termios", "textwrap",
    "this", "threading", "time", "timeit", "tkinter", "token", "tokenize", "tomllib", "trace",
    "traceback", "tracemalloc", "tty", "turtle", "turtledemo", "types", "typing", "unicodedata",
    "unittest", "urllib", "uu", "uuid", "venv", "warnings", "wave", "weakref", "webbrowser",
    "winreg", "winsound", "wsgiref", "xdrlib", "xml", "xmlrpc", "zipapp", "zipfile", "zipimport",
    "zlib", "zoneinfo",
};
// clang-format on

// A module or name of the standard library that takes project names as data, and why.
struct KeptName {
  std::string_view name;
  std::string_view reason;
};
constexpr std::string_view key_of(std::string_view name) { return name; }
constexpr std::string_view key_of(const KeptName &kept) { return kept.name; }

// The modules and names of the standard library that take project names as data, and so keep
// external_import; a module listed whole keeps it for all its submodules and attributes.
// Everything else the standard library holds calls only the values the project hands it,
// which the project reads, or the methods of the project's subclasses, which open with their
// class. Sorted bytewise.
constexpr std::array<KeptName, 61> kLooksUpProjectCode = {{
    {"_frozen_importlib", "the import machinery: imports by name"},
    {"_frozen_importlib_external", "the path finders of the import machinery: import by name"},
    {"_imp", "the import machinery's primitives"},
    {"_interpchannels", "subinterpreters: run code given as text"},
    {"_interpqueues", "subinterpreters: run code given as text"},
    {"_interpreters", "subinterpreters: run code given as text"},
    {"_multiprocessing", "the primitives of multiprocessing"},
    {"_operator.attrgetter", "reads attributes named by strings"},
    {"_operator.methodcaller", "calls methods named by strings"},
    {"_pickle", "the C pickle: finds callables by name"},
    {"_pyrepl", "the interactive console: runs code text"},
    {"bdb", "the debugger base: runs code text"},
    {"builtins", "`__import__`, getattr, eval and exec under other spellings"},
    {"cProfile", "profiles code given as text"},
    {"code", "interactive interpreters: run code text"},
    {"codeop", "compiles code text for the interactive interpreters"},
    {"concurrent.futures.InterpreterPoolExecutor", "pickles callables for subinterpreters"},
    {"concurrent.futures.ProcessPoolExecutor", "pickles callables by name"},
    {"concurrent.futures.interpreter", "the subinterpreter pool: pickles callables"},
    {"concurrent.futures.process", "the process pool: pickles callables by name"},
    {"concurrent.interpreters", "subinterpreters: run code given as text"},
    {"copyreg", "pickle's registry of reconstructors"},
    {"distutils", "loads command modules named in setup options"},
    {"doctest", "runs the code of docstrings"},
    {"gc", "hands out every live object: introspection"},
    {"idlelib", "the IDLE shell: runs code text"},
    {"imp", "the old import machinery: imports by name"},
    {"importlib", "imports modules and entry points named by strings"},
    {"inspect", "frames, members and source: introspection"},
    {"lib2to3", "loads fixer modules named by package"},
    {"logging.config", "resolves handler and factory names given as text"},
    {"multiprocessing", "pickles callables by name, re-imports `__main__`"},
    {"operator.attrgetter", "reads attributes named by strings"},
    {"operator.methodcaller", "calls methods named by strings"},
    {"pdb", "the debugger: runs code text"},
    {"pickle", "loading finds classes and callables by name"},
    {"pkgutil", "walks and imports packages by name, resolve_name"},
    {"profile", "profiles code given as text"},
    {"profiling", "the profilers of 3.15: run code and modules by name"},
    {"pydoc", "locates objects by dotted name"},
    {"rlcompleter", "evaluates names to complete them"},
    {"runpy", "runs modules named by strings"},
    {"shelve", "pickles what it stores"},
    {"site", "imports `sitecustomize` and the modules .pth files name"},
    {"sys._current_frames", "frames of every thread: introspection"},
    {"sys._getframe", "the caller's frame and its globals"},
    {"sys._getframemodulename", "the caller's module by name"},
    {"sys.meta_path", "import hooks: imports by name"},
    {"sys.modules", "every module under its name"},
    {"sys.path_hooks", "import hooks: imports by name"},
    {"sys.path_importer_cache", "the finders of the import machinery"},
    {"timeit", "times code given as text"},
    {"trace", "traces code given as text"},
    {"traceback.walk_stack", "the caller's frames and their globals"},
    {"unittest", "loaders find tests by name, `mock.patch(\"pkg.name\")`"},
    {"xml.dom.domreg", "imports DOM implementations by name"},
    {"xml.dom.getDOMImplementation", "imports DOM implementations by name"},
    {"xml.sax.make_parser", "imports the parser modules it is given"},
    {"xmlrpc", "servers dispatch the method names that requests carry"},
    {"zipapp", "writes an entry point that names project code as text"},
    {"zipimport", "the import machinery for archives"},
}};

// The modules and names above each dotted entry of kLooksUpProjectCode: a value of one of them
// is followed, attribute by attribute, down to the entries. Its number is its place plus one.
constexpr std::array kWatchedNames = {
    std::string_view("_operator"),
    std::string_view("concurrent"),
    std::string_view("concurrent.futures"),
    std::string_view("logging"),
    std::string_view("operator"),
    std::string_view("sys"),
    std::string_view("traceback"),
    std::string_view("xml"),
    std::string_view("xml.dom"),
    std::string_view("xml.sax"),
};

// The names a module's globals fall back on without binding them, with the minor version of
// Python 3 that first has each: the builtins of 3.10 to 3.14 on any platform (`WindowsError` is
// one on Windows) and the module attributes the import system sets (`__file__`, `__cached__`,
// `__builtins__`; `__name__` and the like are attributes of `builtins` too). `__path__` is missing, set in packages alone; so is a builtin
// a later Python adds: a name missing here is taken to be unbound. Sorted bytewise.
struct PredefinedName {
  std::string_view name;
  uint8_t since_minor = 10;
};
constexpr std::string_view key_of(const PredefinedName &predefined) { return predefined.name; }

// clang-format off
constexpr std::array<PredefinedName, 163> kPredefinedGlobals = {{
    {"ArithmeticError", 10}, {"AssertionError", 10}, {"AttributeError", 10}, {"BaseException", 10},
    {"BaseExceptionGroup", 11}, {"BlockingIOError", 10}, {"BrokenPipeError", 10},
    {"BufferError", 10}, {"BytesWarning", 10}, {"ChildProcessError", 10},
    {"ConnectionAbortedError", 10}, {"ConnectionError", 10}, {"ConnectionRefusedError", 10},
    {"ConnectionResetError", 10}, {"DeprecationWarning", 10}, {"EOFError", 10}, {"Ellipsis", 10},
    {"EncodingWarning", 10}, {"EnvironmentError", 10}, {"Exception", 10}, {"ExceptionGroup", 11},
    {"False", 10}, {"FileExistsError", 10}, {"FileNotFoundError", 10}, {"FloatingPointError", 10},
    {"FutureWarning", 10}, {"GeneratorExit", 10}, {"IOError", 10}, {"ImportError", 10},
    {"ImportWarning", 10}, {"IndentationError", 10}, {"IndexError", 10}, {"InterruptedError", 10},
    {"IsADirectoryError", 10}, {"KeyError", 10}, {"KeyboardInterrupt", 10}, {"LookupError", 10},
    {"MemoryError", 10}, {"ModuleNotFoundError", 10}, {"NameError", 10}, {"None", 10},
    {"NotADirectoryError", 10}, {"NotImplemented", 10}, {"NotImplementedError", 10},
    {"OSError", 10}, {"OverflowError", 10}, {"PendingDeprecationWarning", 10},
    {"PermissionError", 10}, {"ProcessLookupError", 10}, {"PythonFinalizationError", 13},
    {"RecursionError", 10}, {"ReferenceError", 10}, {"ResourceWarning", 10}, {"RuntimeError", 10},
    {"RuntimeWarning", 10}, {"StopAsyncIteration", 10}, {"StopIteration", 10}, {"SyntaxError", 10},
    {"SyntaxWarning", 10}, {"SystemError", 10}, {"SystemExit", 10}, {"TabError", 10},
    {"TimeoutError", 10}, {"True", 10}, {"TypeError", 10}, {"UnboundLocalError", 10},
    {"UnicodeDecodeError", 10}, {"UnicodeEncodeError", 10}, {"UnicodeError", 10},
    {"UnicodeTranslateError", 10}, {"UnicodeWarning", 10}, {"UserWarning", 10}, {"ValueError", 10},
    {"Warning", 10}, {"WindowsError", 10}, {"ZeroDivisionError", 10}, {"_IncompleteInputError", 13},
    {"__build_class__", 10}, {"__builtins__", 10}, {"__cached__", 10}, {"__debug__", 10},
    {"__doc__", 10}, {"__file__", 10}, {"__import__", 10}, {"__loader__", 10}, {"__name__", 10},
    {"__package__", 10}, {"__spec__", 10}, {"abs", 10}, {"aiter", 10}, {"all", 10}, {"anext", 10},
    {"any", 10}, {"ascii", 10}, {"bin", 10}, {"bool", 10}, {"breakpoint", 10}, {"bytearray", 10},
    {"bytes", 10}, {"callable", 10}, {"chr", 10}, {"classmethod", 10}, {"compile", 10},
    {"complex", 10}, {"copyright", 10}, {"credits", 10}, {"delattr", 10}, {"dict", 10},
    {"dir", 10}, {"divmod", 10}, {"enumerate", 10}, {"eval", 10}, {"exec", 10}, {"exit", 10},
    {"filter", 10}, {"float", 10}, {"format", 10}, {"frozenset", 10}, {"getattr", 10},
    {"globals", 10}, {"hasattr", 10}, {"hash", 10}, {"help", 10}, {"hex", 10}, {"id", 10},
    {"input", 10}, {"int", 10}, {"isinstance", 10}, {"issubclass", 10}, {"iter", 10}, {"len", 10},
    {"license", 10}, {"list", 10}, {"locals", 10}, {"map", 10}, {"max", 10}, {"memoryview", 10},
    {"min", 10}, {"next", 10}, {"object", 10}, {"oct", 10}, {"open", 10}, {"ord", 10}, {"pow", 10},
    {"print", 10}, {"property", 10}, {"quit", 10}, {"range", 10}, {"repr", 10}, {"reversed", 10},
    {"round", 10}, {"set", 10}, {"setattr", 10}, {"slice", 10}, {"sorted", 10},
    {"staticmethod", 10}, {"str", 10}, {"sum", 10}, {"super", 10}, {"tuple", 10}, {"type", 10},
    {"vars", 10}, {"zip", 10}
}};
// clang-format on

// `entry` against the dotted name `head` "." `tail`, without building it: <0, 0 or >0.
constexpr int compare_dotted(std::string_view entry, std::string_view head, std::string_view tail) {
  std::string_view start = entry.substr(0, head.size());
  if (int order = start.compare(head); order != 0 || entry.size() == head.size())
    return order != 0 ? order : -1;
  if (char dot = entry[head.size()]; dot != '.')
    return dot < '.' ? -1 : 1;
  return entry.substr(head.size() + 1).compare(tail);
}

// The place of `head` "." `tail` (or of `head` alone when `tail` is absent) in a sorted table.
template <typename Entry, size_t N>
constexpr std::optional<size_t> find_dotted(const std::array<Entry, N> &table,
                                            std::string_view head,
                                            std::optional<std::string_view> tail = {}) {
  auto order = [&](const Entry &entry) {
    return tail ? compare_dotted(key_of(entry), head, *tail) : key_of(entry).compare(head);
  };
  auto at = std::partition_point(table.begin(), table.end(),
                                 [&](const Entry &entry) { return order(entry) < 0; });
  if (at == table.end() || order(*at) != 0)
    return std::nullopt;
  return size_t(at - table.begin());
}

template <typename Entry, size_t N>
constexpr bool strictly_sorted(const std::array<Entry, N> &table) {
  return std::adjacent_find(table.begin(), table.end(), [](const Entry &a, const Entry &b) {
           return key_of(a) >= key_of(b);
         }) == table.end();
}

constexpr std::string_view top_segment(std::string_view dotted) {
  return dotted.substr(0, dotted.find('.'));
}

// Every dotted entry lies under a standard module, and every name above it is watched, so that
// a read following attributes from an import meets the entry; no watched name is itself kept.
constexpr bool tables_agree() {
  for (const KeptName &kept : kLooksUpProjectCode) {
    std::string_view entry = kept.name;
    if (kept.reason.empty())
      return false;
    if (!find_dotted(kStandardModules, top_segment(entry)))
      return false;
    for (size_t dot = entry.find('.'); dot != std::string_view::npos;
         dot = entry.find('.', dot + 1))
      if (!find_dotted(kWatchedNames, entry.substr(0, dot)))
        return false;
  }
  for (std::string_view name : kWatchedNames)
    if (!find_dotted(kStandardModules, top_segment(name)) || find_dotted(kLooksUpProjectCode, name))
      return false;
  return true;
}

static_assert(strictly_sorted(kStandardModules) && strictly_sorted(kLooksUpProjectCode) &&
                  strictly_sorted(kWatchedNames) && strictly_sorted(kPredefinedGlobals),
              "the tables are searched by halving");
static_assert(tables_agree(), "a kept name is met by following attributes from its module");
static_assert(kWatchedNames.size() < kSeveralWatched, "a watched name's number fits a byte");

StandardName named(std::string_view head, std::optional<std::string_view> tail) {
  if (find_dotted(kLooksUpProjectCode, head, tail))
    return {.looks_up_project_code = true};
  std::optional<size_t> watched = find_dotted(kWatchedNames, head, tail);
  return {.watched = watched ? WatchedName(*watched + 1) : WatchedName(0)};
}

} // namespace

bool is_standard_module(std::string_view top) {
  return find_dotted(kStandardModules, top).has_value();
}

bool is_predefined_global(std::string_view name, PythonVersion target) {
  std::optional<size_t> at = find_dotted(kPredefinedGlobals, name);
  return at && target.at_least(3, kPredefinedGlobals[*at].since_minor);
}

StandardName standard_import(std::string_view dotted) {
  // The module or one of the packages above it may be kept whole.
  for (size_t dot = dotted.find('.'); dot != std::string_view::npos;
       dot = dotted.find('.', dot + 1))
    if (find_dotted(kLooksUpProjectCode, dotted.substr(0, dot)))
      return {.looks_up_project_code = true};
  return named(dotted, std::nullopt);
}

StandardName standard_attribute(WatchedName watched, std::string_view attribute) {
  if (watched == kSeveralWatched || watched == 0 || watched > kWatchedNames.size())
    return {.looks_up_project_code = watched != 0};
  return named(kWatchedNames[watched - 1], attribute);
}

} // namespace tarvex
