// "Export as PDF": WebKit's print operation on the window's page, sent to GTK's file printer,
// so the PDF is laid out by the page's own print styles on the locale's paper (A4 or Letter).

#include "base/logging.hpp"
#include "shell/gobject.hpp"
#include "shell/shell.hpp"
#include "shell/webkit_parts.hpp"

namespace velmora::shell {
namespace {

WebKitWebView* printed_view = nullptr;  // the window's view; the window owns it

struct Job {
  std::function<void(Result<Unit>)> done;
  std::string failure;
};

}  // namespace

void set_printed_view(WebKitWebView* view) { printed_view = view; }

void print_page_to_pdf(const std::filesystem::path& path, std::function<void(Result<Unit>)> done) {
  if (printed_view == nullptr) return done(Error{ErrorCode::unavailable, "there is no page to print"});
  GError* raw = nullptr;
  GCharsPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
  GErrorPtr error(raw);
  if (!uri) return done(Error{ErrorCode::invalid, "cannot print to " + path.string()});

  GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), "Print to File");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  GObjectPtr<GtkPageSetup> page(gtk_page_setup_new());
  GtkPaperSize* paper = gtk_paper_size_new(nullptr);  // the locale's default: A4 or Letter
  gtk_page_setup_set_paper_size_and_default_margins(page.get(), paper);
  gtk_paper_size_free(paper);

  WebKitPrintOperation* operation = webkit_print_operation_new(printed_view);
  webkit_print_operation_set_print_settings(operation, settings.get());
  webkit_print_operation_set_page_setup(operation, page.get());
  auto* job = new Job{std::move(done), {}};
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, gpointer data) {
                     static_cast<Job*>(data)->failure = e != nullptr ? e->message : "printing failed";
                   }),
                   job);
  g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
                     std::unique_ptr<Job> job(static_cast<Job*>(data));
                     if (job->failure.empty()) job->done(Unit{});
                     else job->done(Error{ErrorCode::io, "the page could not be printed: " + job->failure});
                     g_object_unref(op);
                   }),
                   job);
  webkit_print_operation_print(operation);
}

}  // namespace velmora::shell
