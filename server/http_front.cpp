#include "server/http_front.h"

#include <httplib.h>

namespace tovrik::server {

HttpFront::HttpFront(MessageHandler& handler, size_t threads)
    : handler_(handler), http_(std::make_unique<httplib::Server>()) {
  http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http_->set_payload_max_length(kMaxBodyBytes);
  // Headers and body go out in separate writes: without this each reply would wait for the
  // peer's delayed acknowledgement.
  http_->set_tcp_nodelay(true);
  http_->set_keep_alive_max_count(100);
  http_->set_keep_alive_timeout(5);
  http_->set_read_timeout(30);
  http_->set_write_timeout(30);
  // The request's own Accept-Encoding would make the library compress the reply, and a Range
  // header would cut it: neither is for this client, so both are removed before routing. The
  // request object is the library's own mutable one, handed on as const.
  http_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    auto& headers = const_cast<httplib::Request&>(req).headers;
    headers.erase("Accept-Encoding");
    headers.erase("Range");
    const_cast<httplib::Request&>(req).ranges.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http_->Post(kServerPath, [this](const httplib::Request& req, httplib::Response& res) {
    res.set_content(handler_.handle(req.body), "text/xml");
  });
  auto notAllowed = [](const httplib::Request&, httplib::Response& res) { res.status = 405; };
  http_->Get(kServerPath, notAllowed);
  http_->Put(kServerPath, notAllowed);
  http_->Delete(kServerPath, notAllowed);
  http_->Patch(kServerPath, notAllowed);
  // Errors carry a short plain body, so that they too have a Content-Length.
  http_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::to_string(res.status) + "\n", "application/octet-stream");
  });
  http_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("500\n", "application/octet-stream");
  });
}

HttpFront::~HttpFront() { stop(); }

bool HttpFront::bind(const std::string& host, int port, std::string& error) {
  bool bound = false;
  if (port == 0) {
    port_ = http_->bind_to_any_port(host);
    bound = port_ > 0;
  } else {
    bound = http_->bind_to_port(host, port);
    if (bound) port_ = port;
  }
  if (!bound) error = "cannot listen on " + host + ":" + std::to_string(port);
  return bound;
}

bool HttpFront::serve() { return http_->listen_after_bind(); }

void HttpFront::start() {
  finished_ = false;
  thread_ = std::thread([this] {
    http_->listen_after_bind();
    finished_ = true;
  });
  while (!http_->is_running() && !finished_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HttpFront::stop() {
  http_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tovrik::server
