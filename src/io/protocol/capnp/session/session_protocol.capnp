@0xb6c21289d5437347;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("qorvex_capnp");

using import "/qorvex/common/result.capnp".Result;

struct Complex @0xaaf1afaf97b4b157 {
  real @0 :Float64;
  imag @1 :Float64;
}

struct VectorData @0x994c65b80df38978 {
  valueType @0 :UInt16;
  vectorElementType @1 :UInt8;
  # Passed on unchanged; its low 16 bits count the 32-bit words of extra
  # header at the start of `data`.
  extraHeaderInfo @2 :UInt32;
  data @3 :Data;
}

struct Value @0xb1838b4771be75ac {
  union {
    int64 @0 :Int64;
    double @1 :Float64;
    complex @2 :Complex;
    string @3 :Text;
    vectorData @4 :VectorData;
  }
}

struct AnnotatedValue @0xf408ee376e837cdc {
  struct Metadata @0xad53d8ca57af3018 {
    timestamp @0 :UInt64;
    path @1 :Text;
  }
  metadata @0 :Metadata;
  value @1 :Value;
}

struct Error @0xc4e34e4c517d11d9 {
  code @0 :UInt32;
  message @1 :Text;
}

enum Mode @0xdd2da53aac55edf9 {
  normal @0;
  sync @1;
  async @2;
  transactional @3;
}

struct Void @0xf8a8024230d6af2d {}

struct Subscription @0xedac21a53de1b1d4 {
  path @0 :Text;
  streamingHandle @1 :StreamingHandle;
  subscriberId @2 :Data;
}

interface StreamingHandle @0xf51e28a7f5b41574 {
  sendValues @0 (values :List(AnnotatedValue)) -> stream;
}

interface Session @0xb9d445582da4a55c {
  listNodes @0 (pathExpression :Text, flags :UInt32, client :Data) -> (paths :List(Text));
  getValues @1 (paths :List(Text)) -> (result :List(Result(AnnotatedValue, Error)));
  setValue @2 (path :Text, value :Value, mode :Mode = normal) -> (result :Result(Void, Error));
  subscribe @3 (subscription :Subscription) -> (result :Result(Void, Error));
  unsubscribe @6 (subscriberId :Data, paths :List(Text)) -> Void;
  disconnectDevice @4 () -> Void;
  listNodesJson @5 (pathExpression :Text, flags :UInt32, client :Data) -> (nodeProps :Text);
}
