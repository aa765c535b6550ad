#pragma once
// A Link of the online component, initialised and signed in at a scripted server, for the
// benchmarks that measure one of its operations.

#include <benchmark/benchmark.h>

#include <string>

#include "component/link.h"
#include "platform/com/xml_document.h"
#include "tests/component/scripted_http_peer.h"

namespace tovrik::bench {

// The Link with one reference for the caller, who releases it.
inline vestrel::Link* signedInLink(tovrik::testing::ScriptedHttpPeer& peer, benchmark::State& state) {
  auto* link = new vestrel::Link();
  link->AddRef();
  bool parsed = false;
  auto init = com::parseXmlDocument(u"<init><provider id=\"6\">Kelvane</provider></init>", &parsed);
  auto signin = com::parseXmlDocument(u"<signin><user>ann</user><pass>secret1</pass></signin>", &parsed);
  int32_t code = 0;
  com::BStringHolder comment;
  link->Initialize(init.get(), &code, comment.put());
  peer.reply("<msg typeid=\"3\"><sessionid>S-1</sessionid></msg>");
  const std::u16string url = peer.wideUrl();
  link->SigninUser(signin.get(), url.c_str(), &code, comment.put());
  if (code != 0) state.SkipWithError("sign-in failed");
  return link;
}

}  // namespace tovrik::bench
