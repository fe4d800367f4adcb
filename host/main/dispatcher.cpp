/*
 * Routes a page command to its body by name and sends the result back through the command's reply.
 * Short commands run before dispatch returns; the others are handed to a spawner as a task that
 * owns its arguments and a copy of the reply. In both cases the work runs inside answer_with,
 * which turns an exception into an error answer. Argument errors are answered without calling the
 * body.
 */
#include "main/dispatcher.h"

#include <exception>

namespace host {
namespace {

using shell::arg_optional_text;
using shell::arg_text;

// Runs a body so that the page always gets its answer: a body that throws answers its text
// instead of leaving the page waiting.
template <class Fn>
void answer_with(const shell::Reply& reply, Fn&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    reply.send(dvrl::Err(std::string("internal error: ") + e.what()));
  } catch (...) {
    reply.send(dvrl::Err("internal error"));
  }
}

}  // namespace

// Uses the same spawner in both roles, so clear_secret gets no separate place to run here.
bool dispatch(const CommandBodies& bodies, const Spawn& spawn, shell::Invoke invoke) {
  return dispatch(bodies, Spawners{spawn, spawn}, std::move(invoke));
}

bool dispatch(const CommandBodies& b, const Spawners& spawners, shell::Invoke inv) {
  // A reference into inv, valid only during this call. Inline commands may use it; background
  // tasks repeat the name as a literal because they can run after inv is gone.
  const std::string& name = inv.command;
  const shell::Reply reply = inv.reply;

  // Inline: short work on the GUI thread.
  if (name == "ks_load" && b.ks_load) {
    // Capturing by reference works here because the body finishes before dispatch returns.
    answer_with(reply, [&] { reply.send(b.ks_load()); });
    return true;
  }
  if (name == "copy_secret" && b.copy_secret) {
    answer_with(reply, [&] {
      auto text = arg_text(inv.args, "text", name);
      if (!text) return reply.send(dvrl::Err(text.error()));
      reply.send(b.copy_secret(text.value()));
    });
    return true;
  }
  if (name == "guard_primary" && b.guard_primary) {
    answer_with(reply, [&] {
      auto on = shell::arg_bool(inv.args, "on", name);
      if (!on) return reply.send(dvrl::Err(on.error()));
      reply.send(b.guard_primary(on.value()));
    });
    return true;
  }
  if (name == "update_available" && b.update_available) {
    answer_with(reply, [&] { reply.send(b.update_available()); });
    return true;
  }

  // Background: the task reads the arguments in order and stops at the first error.
  auto background = [&](std::function<void(const Json&)> task, const Spawn& spawn) {
    // The arguments are moved out of inv, so nothing after this may read them. The reply is
    // copied, since the task may outlive this call.
    spawn([task = std::move(task), args = std::move(inv.args), reply] {
      answer_with(reply, [&] { task(args); });
    });
    return true;
  };
  if (name == "ks_save" && b.ks_save) {
    // The body is copied into the task, so the task does not depend on the caller's table staying
    // alive.
    return background(
        [body = b.ks_save, reply](const Json& args) {
          auto json = arg_text(args, "json", "ks_save");
          if (!json) return reply.send(dvrl::Err(json.error()));
          auto lang = arg_optional_text(args, "lang", "ks_save");
          if (!lang) return reply.send(dvrl::Err(lang.error()));
          reply.send(body(json.value(), lang.value()));
        },
        spawners.waiting);
  }
  if (name == "ks_delete" && b.ks_delete) {
    return background(
        [body = b.ks_delete, reply](const Json& args) {
          auto lang = arg_optional_text(args, "lang", "ks_delete");
          if (!lang) return reply.send(dvrl::Err(lang.error()));
          reply.send(body(lang.value()));
        },
        spawners.waiting);
  }
  if (name == "save_backup" && b.save_backup) {
    return background(
        [body = b.save_backup, reply](const Json& args) {
          auto json = arg_text(args, "json", "save_backup");
          if (!json) return reply.send(dvrl::Err(json.error()));
          auto file = arg_text(args, "name", "save_backup");
          if (!file) return reply.send(dvrl::Err(file.error()));
          reply.send(body(json.value(), file.value()));
        },
        spawners.waiting);
  }
  if (name == "clear_secret" && b.clear_secret) {
    return background([body = b.clear_secret, reply](const Json&) { reply.send(body()); },
                      spawners.urgent);
  }
  if (name == "update_install" && b.update_install) {
    return background(
        [body = b.update_install, reply](const Json&) {
          // An empty result sends no reply at all, as the program is about to restart.
          if (auto r = body()) reply.send(std::move(*r));
        },
        spawners.waiting);
  }
  // Reached for an unknown name and also for a known one whose body is empty. No reply has been
  // sent in either case.
  return false;
}

}  // namespace host
