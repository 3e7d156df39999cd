// An OpenRouter-like chat-completions server on the loopback interface that plays scripted,
// streamed turns. The scenario is the text after "scenario:" in the conversation's last user
// message:
//   text       two text pieces, then usage
//   reasoning  reasoning, then text
//   tool       a "save_script" call (its arguments in pieces); once the call's result is back,
//              a short text naming that result
//   skill      a "read" of the skill file about scripts (its path taken from the system prompt),
//              then a text quoting the result
//   template   the same for the template "Office.json" in the templates folder the system prompt
//              names
//   big        a "read" of "big.txt" in the workspace, then a short text giving its size
//   error      a text piece, then an error in the stream
//   refused    an HTTP 401 answer
//   held       a text piece, then the stream stays open, sending nothing, until the client goes
// Every request body is kept for the test to inspect.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"

namespace brevault::testing {

class FakeModelServer {
 public:
  FakeModelServer() {
    server_.Post("/api/v1/chat/completions", [this](const auto& req, auto& res) {
      Json request = Json::parse(req.body, nullptr, false);
      {
        std::lock_guard lock(mu_);
        requests_.push_back(request);
      }
      Play(request, res);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~FakeModelServer() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1"; }
  std::vector<Json> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

  static std::string Scenario(const Json& request) {
    std::string scenario;
    for (const Json& message : request.value("messages", Json::array())) {
      std::string content =
          message.value("content", Json()).is_string() ? message["content"].get<std::string>() : "";
      if (message.value("role", "") == "user" && content.starts_with("scenario:")) {
        scenario = content.substr(9);
      }
    }
    return scenario;
  }

 private:
  static std::string Event(const Json& chunk) { return "data: " + chunk.dump() + "\n\n"; }
  static std::string Delta(const Json& delta, const Json& finish = nullptr) {
    return Event({{"choices", {{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}}}});
  }
  static std::string Usage(int total) {
    return Event(
        {{"choices", Json::array()},
         {"usage",
          {{"prompt_tokens", total - 10}, {"completion_tokens", 10}, {"total_tokens", total}}}});
  }
  static std::string ToolCallPiece(Json piece) {
    piece["index"] = 0;
    return Delta({{"tool_calls", Json::array({piece})}});
  }

  // After a tool's result: a text quoting it.
  static std::string ToolResultAnswer(const Json& last) {
    return Delta({{"content", "Tool said: " + last.value("content", "")}}) +
           Delta(Json::object(), "stop") + Usage(900) + "data: [DONE]\n\n";
  }

  static std::string ToolTurn() {
    return ": OPENROUTER PROCESSING\n\n" +
           ToolCallPiece({{"id", "call-save-1"},
                          {"type", "function"},
                          {"function", {{"name", "save_script"}, {"arguments", ""}}}}) +
           ToolCallPiece({{"function", {{"arguments", R"({"name":"Hello World",)"}}}}) +
           ToolCallPiece(
               {{"function", {{"arguments", R"("scriptContent":"Write-Host 'hello'"})"}}}}) +
           Delta(Json::object(), "tool_calls") + Usage(700) + "data: [DONE]\n\n";
  }

  // The system prompt lists each skill file as "- <path>: <summary>".
  static std::string SkillTurn(const Json& request) {
    std::string prompt = request["messages"][0].value("content", "");
    size_t name = prompt.find("deployment-scripts.md");
    size_t start = prompt.rfind("- ", name) + 2;
    std::string path = prompt.substr(start, name + 21 - start);
    return ToolCallPiece(
               {{"id", "call-skill-1"},
                {"type", "function"},
                {"function", {{"name", "read"}, {"arguments", Json{{"path", path}}.dump()}}}}) +
           Delta(Json::object(), "tool_calls") + "data: [DONE]\n\n";
  }

  // The system prompt names the templates folder as "... templates are in <folder> (read only)".
  static std::string TemplateTurn(const Json& request) {
    std::string prompt = request["messages"][0].value("content", "");
    const std::string before = "The deployment templates are in ";
    size_t start = prompt.find(before) + before.size();
    std::string folder = prompt.substr(start, prompt.find(" (read only)", start) - start);
    return ReadTurn(folder + "/Office.json");
  }

  static std::string ReadTurn(const std::string& path) {
    return ToolCallPiece(
               {{"id", "call-read-" + std::to_string(path.size())},
                {"type", "function"},
                {"function", {{"name", "read"}, {"arguments", Json{{"path", path}}.dump()}}}}) +
           Delta(Json::object(), "tool_calls") + "data: [DONE]\n\n";
  }

  static std::string Body(const Json& request) {
    std::string scenario = Scenario(request);
    if (scenario == "text") {
      return Delta({{"role", "assistant"}, {"content", "Hello"}}) +
             Delta({{"content", ", world."}}) + Delta(Json::object(), "stop") + Usage(500) +
             "data: [DONE]\n\n";
    }
    if (scenario == "reasoning") {
      return Delta({{"reasoning", "Thinking it over."}}) + Delta({{"content", "Decided."}}) +
             Delta(Json::object(), "stop") + Usage(600) + "data: [DONE]\n\n";
    }
    const Json& last = request["messages"].back();
    if (scenario == "big") {
      if (last.value("role", "") != "tool") return ReadTurn("big.txt");
      return Delta({{"content", "Read " + std::to_string(last.value("content", "").size())}}) +
             Delta(Json::object(), "stop") + "data: [DONE]\n\n";
    }
    if (scenario == "tool" || scenario == "skill" || scenario == "template") {
      if (last.value("role", "") == "tool") return ToolResultAnswer(last);
      if (scenario == "template") return TemplateTurn(request);
      return scenario == "tool" ? ToolTurn() : SkillTurn(request);
    }
    if (scenario == "error") {
      return Delta({{"content", "Partial"}}) +
             Event({{"error", {{"code", 502}, {"message", "Provider returned error"}}}});
    }
    return Delta({{"content", "unknown scenario"}}) + Delta(Json::object(), "stop");
  }

  void Play(const Json& request, httplib::Response& res) {
    if (Scenario(request) == "refused") {
      res.status = 401;
      res.set_content(R"({"error":{"message":"No auth credentials found","code":401}})",
                      "application/json");
      return;
    }
    if (Scenario(request) == "held") {
      res.set_chunked_content_provider("text/event-stream",
                                       [this](size_t, httplib::DataSink& sink) {
                                         std::string piece = Delta({{"content", "Partial"}});
                                         if (!sink.write(piece.data(), piece.size())) return false;
                                         // Nothing more until the client leaves (or the server
                                         // goes).
                                         std::unique_lock lock(mu_);
                                         while (!stopping_ && sink.is_writable()) {
                                           released_.wait_for(lock, std::chrono::milliseconds(20));
                                         }
                                         return false;
                                       });
      return;
    }
    std::string body = Body(request);
    res.set_chunked_content_provider("text/event-stream", [body](size_t, httplib::DataSink& sink) {
      sink.write(body.data(), body.size());
      sink.done();
      return true;
    });
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<Json> requests_;
  std::condition_variable released_;
  bool stopping_ = false;
};

}  // namespace brevault::testing
