#pragma once
// Who a lookup is for. One record carries the character from the lookup request to the worker's
// command line and back in its report, and into the verified detail the host returns: each of
// those records holds an Identity and writes its members inline, in this order.

#include <string>
#include <tuple>

#include "json/record.h"

namespace zerin::lookup {

struct Identity {
  std::string name;      // exact character name
  std::string server;    // server name as the server contract lists it
  std::string serverId;  // the server's official identifier ("2003")
  std::string race;      // the server's official race code, the search filter ("1" or "2")
  std::string raceName;  // "천족" or "마족"
  std::string job;       // asked for: the expected class, empty for none; reported: the class read
};

// The identity's members as record fields (name, server, serverId, race, raceName, job), for the
// `describe` of a record that carries an Identity. With `omitCodes`, serverId, race, raceName and
// job are left out of JSON when empty.
constexpr auto identityFields(bool omitCodes) {
  using json::Field;
  using S = std::string;
  return std::make_tuple(Field<Identity, S>{"name", &Identity::name, false},
                         Field<Identity, S>{"server", &Identity::server, false},
                         Field<Identity, S>{"serverId", &Identity::serverId, omitCodes},
                         Field<Identity, S>{"race", &Identity::race, omitCodes},
                         Field<Identity, S>{"raceName", &Identity::raceName, omitCodes},
                         Field<Identity, S>{"job", &Identity::job, omitCodes});
}

inline constexpr auto describe(const Identity*) { return identityFields(false); }

}  // namespace zerin::lookup
