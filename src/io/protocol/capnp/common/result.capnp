@0xf7e8e31fdca4abd5;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("qorvex_capnp");

# The outcome of one request: the value asked for, or the server's error.
struct Result @0xbab0f33e1934323d (Type, Error) {
  union {
    ok @0 :Type;
    err @1 :Error;
  }
}
