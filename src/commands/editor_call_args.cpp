/*
 * Reads the progress and reply arguments into their structs field by field. Each TRY returns the
 * first argument error at once, so a later field is not read once an earlier one fails.
 */
#include "commands/editor_call_args.h"

#include "core/try.h"

namespace ornel::commands {

ArgResult<EditorProgressArgs> editor_progress_args(const Args& args) {
  EditorProgressArgs out;
  out.call = TRY(args.u64("call"));
  out.report.done = TRY(args.number("done"));
  out.report.total = TRY(args.opt_number("total"));
  out.report.message = TRY(args.opt_text("message"));
  return out;
}

ArgResult<EditorReplyArgs> editor_reply_args(const Args& args) {
  EditorReplyArgs out;
  out.call = TRY(args.u64("call"));
  out.ok = TRY(args.flag("ok"));
  out.result = TRY(args.opt_json("result"));
  return out;
}

}  // namespace ornel::commands
