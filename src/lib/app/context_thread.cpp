/*
 * Runs the shell's generated context body on one pthread with an 8 MiB stack and a fixed name,
 * then joins it. The job that carries the assets in and the result out lives on the caller's
 * stack. Any failure to set up the attributes, create the thread or join it becomes the returned
 * error text, and so does a failed build inside the thread.
 */
#include "lib/app/context_thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace velkar::app {
namespace {

// Lets a unique_ptr destroy the attribute object on every return once it has been initialised.
struct AttrDestroy {
  void operator()(pthread_attr_t* attr) const { pthread_attr_destroy(attr); }
};

void* thread_entry(void* data) {
  // The result of naming the thread is not checked, so a failure there does not stop the build.
  pthread_setname_np(pthread_self(), kContextThreadName);
  shell::generated_context_thread_body(*static_cast<shell::ContextJob*>(data));
  return nullptr;
}

std::string no_thread(int code) {
  return std::string("unable to create thread with 8MiB stack: ") + std::strerror(code);
}

}  // namespace

std::expected<shell::AppContext, std::string> build_context_on_thread(shell::AssetDescriptor assets) {
  pthread_attr_t attr_storage;
  // Checked before the unique_ptr takes the attribute, so a failed init is never passed to
  // destroy.
  if (const int rc = pthread_attr_init(&attr_storage); rc != 0) return std::unexpected(no_thread(rc));
  std::unique_ptr<pthread_attr_t, AttrDestroy> attr(&attr_storage);
  if (const int rc = pthread_attr_setstacksize(attr.get(), kContextThreadStack); rc != 0) {
    return std::unexpected(no_thread(rc));
  }

  shell::ContextJob job{assets};
  pthread_t thread;
  if (const int rc = pthread_create(&thread, attr.get(), thread_entry, &job); rc != 0) {
    return std::unexpected(no_thread(rc));
  }
  // The job lives on this stack, so the thread is always joined before it goes.
  if (const int rc = pthread_join(thread, nullptr); rc != 0) {
    return std::unexpected(std::string("creating the application context failed: cannot join its thread: ") +
                           std::strerror(rc));
  }
  // A thread that ran but failed to build the context reports its own reason, behind a fixed
  // prefix.
  if (!job.result) return std::unexpected("creating the application context failed: " + job.result.error());
  return std::move(*job.result);
}

}  // namespace velkar::app
