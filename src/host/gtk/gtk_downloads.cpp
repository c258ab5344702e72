// Downloads started by a window's page: the destination its handlers decide on, and the
// finished (or failed) download reported to them.
#include "host/gtk/gtk_app.h"

namespace ornel::host::gtk {
namespace {

using platform::glib::String;

// Turns a file URI into a local path; a null URI gives the empty string.
std::string path_of(const char* uri) {
  if (uri == nullptr) return {};
  return String(g_filename_from_uri(uri, nullptr, nullptr)).str();
}

// Holds the window's label rather than the window, so a window closed during the download is
// looked up again and simply missed.
struct DownloadData {
  GtkApp* app;
  std::string label;
  bool failed = false;
};

std::string download_url(WebKitDownload* d) {
  WebKitURIRequest* r = webkit_download_get_request(d);
  const gchar* uri = r != nullptr ? webkit_uri_request_get_uri(r) : nullptr;
  return uri != nullptr ? uri : "";
}

std::shared_ptr<GtkWebWindow> download_window(const DownloadData& data) {
  return std::dynamic_pointer_cast<GtkWebWindow>(data.app->window(data.label));
}

gboolean download_decide_cb(WebKitDownload* d, gchar* suggested, gpointer user) {
  auto* data = static_cast<DownloadData*>(user);
  const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // The default folder is the user's download folder, else the home folder.
  std::filesystem::path dest = folder != nullptr ? folder : g_get_home_dir();
  // Only the suggested name's last part: a name cannot lead out of the folder.
  std::filesystem::path name =
      std::filesystem::path(suggested != nullptr ? suggested : "").filename();
  // "../../x" keeps only "x"; a name with no last part, such as "dir/", becomes "download".
  if (name.empty() || name == "." || name == "..") name = "download";
  dest /= name;
  // The window's handlers may change the destination or set cancel; with no window, the default
  // stands.
  WindowEvent event = DownloadRequestedEvent{download_url(d), dest.string(), false};
  if (auto w = download_window(*data)) w->emit(event);
  const auto& decided = std::get<DownloadRequestedEvent>(event);
  if (decided.cancel) {
    webkit_download_cancel(d);
    // TRUE tells WebKit the destination was decided here.
    return TRUE;
  }
  const String target(g_filename_to_uri(decided.destination.c_str(), nullptr, nullptr));
  if (!target) {
    // A destination that is no file address would leave the download waiting forever.
    webkit_download_cancel(d);
    return TRUE;
  }
  webkit_download_set_destination(d, target.get());
  return TRUE;
}

void download_failed_cb(WebKitDownload*, GError*, gpointer user) {
  // WebKit emits finished after failed as well, so this flag is what marks the finished download
  // as unsuccessful.
  static_cast<DownloadData*>(user)->failed = true;
}

void download_finished_cb(WebKitDownload* d, gpointer user) {
  auto* data = static_cast<DownloadData*>(user);
  auto w = download_window(*data);
  if (!w) return;
  const std::string path = path_of(webkit_download_get_destination(d));
  WindowEvent event = DownloadFinishedEvent{
      download_url(d), path.empty() ? std::nullopt : std::optional<std::string>(path),
      !data->failed};
  w->emit(event);
}

}  // namespace

void GtkApp::handle_download(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto window = view != nullptr ? find(view) : nullptr;
  // Downloads not started by a live window of this application are left untouched.
  if (!window) return;
  // The data belongs to the download object and is freed with it; all three handlers share the
  // same pointer.
  auto* data = new DownloadData{this, window->label()};
  g_object_set_data_full(G_OBJECT(download), "ornel-download", data,
                         [](gpointer d) { delete static_cast<DownloadData*>(d); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(download_decide_cb), data);
  g_signal_connect(download, "failed", G_CALLBACK(download_failed_cb), data);
  g_signal_connect(download, "finished", G_CALLBACK(download_finished_cb), data);
}

}  // namespace ornel::host::gtk
