/*
 * Runs a throwaway D-Bus session bus and a gnome-keyring under a temporary home, and reads and
 * writes entries in it through libsecret. SetUp points the environment at the new home, starts the
 * bus, exports its address and only then starts the keyring, because both the daemon and libsecret
 * find the bus through that variable. The home and the two processes are globals shared by the
 * environment class and the free functions. The functions that touch entries open a service
 * connection of their own, so they need a running keyring. TearDown goes the other way: keyring,
 * bus, then files.
 */
#include "support/secret_service.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <stdlib.h>
#include <sys/prctl.h>

#include <csignal>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

namespace qelvo::test {
namespace fs = std::filesystem;
namespace {

// Empty until mkdtemp has succeeded; TearDown relies on that to delete nothing when there is no
// home.
fs::path g_home;
// Owned references, null while the process is not running; stop() sets them back to null.
GSubprocess* g_bus = nullptr;
GSubprocess* g_keyring = nullptr;

// The flag leaves name matching on, so a search finds only items stored under this schema name,
// even when service and key agree. The schema is static because libsecret is handed a pointer to
// it.
const SecretSchema* app_schema() {
  static const SecretSchema schema = {"dev.korumex.qelvoinstaller.Entry",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Takes ownership of the error: the message is copied before the error is freed. The caller's own
// pointer is not reset, so it must not be used again. A null error is allowed.
std::string error_text(GError* e) {
  std::string s = e ? e->message : "unknown error";
  g_clear_error(&e);
  return s;
}

// The daemons end with the test program, even when it crashes.
void end_with_parent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

// Starts a daemon from a null-terminated argument list and returns an owned reference, or null
// after recording a test failure. The death signal set in the child follows the thread that
// spawned it, so call this from a thread that lasts as long as the daemon should.
GSubprocess* spawn(std::initializer_list<const char*> argv, GSubprocessFlags flags) {
  std::vector<const char*> args(argv);
  args.push_back(nullptr);
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
  g_subprocess_launcher_set_child_setup(launcher, end_with_parent, nullptr, nullptr);
  GError* error = nullptr;
  GSubprocess* p = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  g_object_unref(launcher);
  if (p == nullptr) ADD_FAILURE() << "cannot start " << args[0] << ": " << error_text(error);
  return p;
}

// Waits for the exit, so the files are no longer in use when the home is removed. Taking the
// pointer by reference lets it become null, which makes a second call harmless and a new
// start_keyring possible.
void stop(GSubprocess*& p) {
  if (p == nullptr) return;
  g_subprocess_send_signal(p, SIGTERM);
  g_subprocess_wait(p, nullptr, nullptr);
  g_clear_object(&p);
}

SecretService* open_service() {
  GError* error = nullptr;
  SecretService* s =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (s == nullptr) ADD_FAILURE() << "secret service: " << error_text(error);
  return s;
}

// The table frees its keys and values with g_free, so even the literal names have to be
// duplicated.
GHashTable* attributes(const std::string& service, const std::string& key) {
  GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(t, g_strdup("service"), g_strdup(service.c_str()));
  g_hash_table_insert(t, g_strdup("key"), g_strdup(key.c_str()));
  return t;
}

// Returns an owned list that callers free together with its items. Null means no match or a
// failure, and a failure is also recorded in the test. SECRET_SEARCH_ALL asks for all matches
// instead of the first, and since no unlock is requested, locked items stay locked but are still
// listed.
GList* search(std::string_view key) {
  SecretService* service = open_service();
  if (service == nullptr) return nullptr;
  GHashTable* attrs = attributes("dev.korumex.qelvoinstaller", std::string(key));
  GError* error = nullptr;
  GList* items = secret_service_search_sync(service, app_schema(), attrs, SECRET_SEARCH_ALL, nullptr, &error);
  if (error != nullptr) ADD_FAILURE() << "search: " << error_text(error);
  g_hash_table_unref(attrs);
  g_object_unref(service);
  return items;
}

// The default collection is there and unlocked once the keyring has read its password.
bool keyring_ready() {
  GError* error = nullptr;
  SecretService* s =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  // Failing here is normal while the daemon starts, so the error is dropped instead of being
  // reported as a test failure.
  if (s == nullptr) {
    g_clear_error(&error);
    return false;
  }
  SecretCollection* c =
      secret_collection_for_alias_sync(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  g_clear_error(&error);
  bool ready = c != nullptr && !secret_collection_get_locked(c);
  if (c) g_object_unref(c);
  g_object_unref(s);
  return ready;
}

}  // namespace

const fs::path& SecretServiceEnvironment::home() { return g_home; }

void SecretServiceEnvironment::SetUp() {
  // mkdtemp writes the generated name over the X characters, so this has to be a writable array.
  char tmpl[] = "/tmp/qelvo-secrets-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  g_home = tmpl;
  for (const char* sub : {"run", "data", "config", "cache"}) fs::create_directories(g_home / sub);
  // The XDG rules want the runtime folder open to its owner alone, whatever the umask gave it.
  fs::permissions(g_home / "run", fs::perms::owner_all, fs::perm_options::replace);
  setenv("HOME", g_home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (g_home / "run").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (g_home / "cache").c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");

  // A bus of our own that activates nothing: only the keyring below serves secrets.
  const fs::path conf = g_home / "bus.conf";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the bus reads it.
  std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig><type>session</type><listen>unix:path="
                      << (g_home / "bus").string()
                      << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                         "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                         "<allow own=\"*\"/></policy></busconfig>\n";
  const std::string conf_arg = "--config-file=" + conf.string();
  // With --nofork the bus stays our direct child, so stop() signals and waits for the right
  // process.
  g_bus = spawn({"dbus-daemon", conf_arg.c_str(), "--nofork", "--print-address=1"},
                static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  ASSERT_NE(g_bus, nullptr);
  GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(g_bus));
  // Blocks until the bus has printed its address; a bus that exits first gives end-of-file and a
  // null line.
  gchar* address = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
  g_object_unref(out);
  ASSERT_NE(address, nullptr) << "dbus-daemon printed no address";
  setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
  g_free(address);

  if (with_keyring_) start_keyring();
}

void SecretServiceEnvironment::TearDown() {
  stop(g_keyring);
  stop(g_bus);
  std::error_code ec;
  if (!g_home.empty()) fs::remove_all(g_home, ec);
}

void start_keyring() {
  ASSERT_EQ(g_keyring, nullptr) << "the keyring runs already";
  // The login keyring, created on the first start and unlocked with the password on stdin.
  const std::string control = "--control-directory=" + (g_home / "run" / "keyring").string();
  // --foreground keeps the daemon as our direct child, the process stop() later ends.
  g_keyring = spawn({"gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock", control.c_str()},
                    static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                  G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  ASSERT_NE(g_keyring, nullptr);
  GOutputStream* in = g_subprocess_get_stdin_pipe(g_keyring);
  const char password[] = "test-keyring-password";
  // The size leaves out the literal's closing null byte, which would otherwise become part of the
  // password: 22 bytes in the array, 21 sent.
  g_output_stream_write_all(in, password, sizeof password - 1, nullptr, nullptr, nullptr);
  // The daemon reads the password up to end-of-file, so it waits until this end is closed.
  g_output_stream_close(in, nullptr, nullptr);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!keyring_ready()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the keyring did not come up";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void stop_keyring() { stop(g_keyring); }

// Stores an item labelled "planted". With the replace flag, planting the same key twice leaves one
// item holding the later bytes. The length is passed explicitly, so null bytes inside the value
// survive.
void plant_entry(std::string_view key, std::string_view bytes) {
  SecretService* service = open_service();
  ASSERT_NE(service, nullptr);
  GError* error = nullptr;
  SecretCollection* c =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(c, nullptr) << error_text(error);
  GHashTable* attrs = attributes("dev.korumex.qelvoinstaller", std::string(key));
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
  SecretItem* item =
      secret_item_create_sync(c, app_schema(), attrs, "planted", value, SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
  EXPECT_NE(item, nullptr) << error_text(error);
  if (item) g_object_unref(item);
  secret_value_unref(value);
  g_hash_table_unref(attrs);
  g_object_unref(c);
  g_object_unref(service);
}

int entry_count(std::string_view key) {
  GList* items = search(key);
  int n = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  return n;
}

// Describes only the first match, or answers "none". The map puts the attributes in name order,
// since a hash table has no fixed one: key comes before service.
std::string entry_layout(std::string_view key) {
  GList* items = search(key);
  if (items == nullptr) return "none";
  auto* item = static_cast<SecretItem*>(items->data);
  gchar* label = secret_item_get_label(item);
  std::string out = label ? label : "";
  g_free(label);
  GHashTable* attrs = secret_item_get_attributes(item);
  std::map<std::string, std::string> sorted;
  GHashTableIter it;
  gpointer k, v;
  g_hash_table_iter_init(&it, attrs);
  while (g_hash_table_iter_next(&it, &k, &v)) sorted[static_cast<char*>(k)] = static_cast<char*>(v);
  g_hash_table_unref(attrs);
  out += '|';
  bool first = true;
  for (auto& [name, value] : sorted) {
    if (!first) out += ',';
    out += name + "=" + value;
    first = false;
  }
  g_list_free_full(items, g_object_unref);
  return out;
}

void lock_default_collection() {
  SecretService* service = open_service();
  ASSERT_NE(service, nullptr);
  GError* error = nullptr;
  SecretCollection* c =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(c, nullptr) << error_text(error);
  // The list only borrows the collection, so the list and the reference are released separately
  // below.
  GList* objects = g_list_append(nullptr, c);
  gint n = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  EXPECT_EQ(n, 1) << (error ? error_text(error) : "");
  g_list_free(objects);
  g_object_unref(c);
  g_object_unref(service);
}

}  // namespace qelvo::test
