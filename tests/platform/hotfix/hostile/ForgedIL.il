// Hand-written IL that reaches memory no C# compiler would let it, with no -unsafe marker and no P/Invoke:
// each method of Game.Forged is one way, and each must be refused. The methods of Game.Verifiable do the
// same things through managed pointers of verifiable origin, and must pass.
.assembly extern mscorlib {}
.assembly HostileForgedIL {}
.module HostileForgedIL.dll

.class public sequential ansi sealed beforefieldinit Game.Cell extends [mscorlib]System.ValueType
{
  .field public int32 x
}

.class public auto ansi beforefieldinit Game.Big extends [mscorlib]System.Object
{
  .field public int32 a
  .field public int32 b
  .field public static valuetype Game.Cell shared
}

.class public auto ansi beforefieldinit Game.Forged extends [mscorlib]System.Object
{
  .method public static void Target() cil managed { ret }
  .method public static void WriteThrough(int32& p) cil managed { ldarg.0 ldc.i4 7 stind.i4 ret }

  .method public static void StindForged() cil managed
  { ldc.i8 0x1234 conv.i ldc.i4 42 stind.i4 ret }
  .method public static int32 LdindForged() cil managed
  { ldc.i8 0x1234 conv.i ldind.i4 ret }
  .method public static void StobjForged() cil managed
  { .maxstack 2 .locals init (valuetype Game.Cell c) ldc.i8 0x1234 conv.i ldloc.0 stobj Game.Cell ret }
  .method public static void LdobjForged() cil managed
  { ldc.i8 0x1234 conv.i ldobj Game.Cell pop ret }
  .method public static void InitobjForged() cil managed
  { ldc.i8 0x1234 conv.i initobj Game.Cell ret }
  .method public static void CpobjForged() cil managed
  { .locals init (valuetype Game.Cell c) ldc.i8 0x1234 conv.i ldloca.s c cpobj Game.Cell ret }
  .method public static int32 LdfldForged() cil managed
  { ldc.i8 0x1234 conv.i ldfld int32 Game.Cell::x ret }
  .method public static void StfldForged() cil managed
  { ldc.i8 0x1234 conv.i ldc.i4 1 stfld int32 Game.Cell::x ret }
  .method public static void StfldOnAnotherType() cil managed
  { newobj instance void [mscorlib]System.Object::.ctor() ldc.i4 1 stfld int32 Game.Big::b ret }
  .method public static void PassForgedByref() cil managed
  { ldc.i8 0x1234 conv.i call void Game.Forged::WriteThrough(int32&) ret }
  .method public static void StoreForgedInByrefLocal() cil managed
  { .locals init (int32& r) ldc.i8 0x1234 conv.i stloc.0 ldloc.0 ldc.i4 1 stind.i4 ret }
  .method public static void ByrefArithmetic() cil managed
  { .locals init (int32 v) ldloca.s v ldc.i4 4096 add ldc.i4 1 stind.i4 ret }
  .method public static int32& ReturnOwnLocal() cil managed
  { .locals init (int32 v) ldloca.s v ret }
  .method public static void MergedBranches(bool c) cil managed
  {
    .locals init (int32 v)
    ldarg.0 brtrue.s TAKEN
    ldc.i8 0x1234 conv.i br.s JOIN
  TAKEN: ldloca.s v
  JOIN: ldc.i4 1 stind.i4 ret
  }
  .method public static void Localloc() cil managed
  { ldc.i4 16 localloc pop ret }
  .method public static void Calli() cil managed
  { ldftn void Game.Forged::Target() calli void() ret }
  .method public static void Cpblk() cil managed
  { ldc.i8 0x1234 conv.i ldc.i8 0x5678 conv.i ldc.i4 4 cpblk ret }
  .method public static void Initblk() cil managed
  { ldc.i8 0x1234 conv.i ldc.i4 0 ldc.i4 4 initblk ret }
  .method public static void DelegateFromNumber() cil managed
  {
    ldnull ldc.i8 0x1234 conv.i
    newobj instance void [mscorlib]System.Action::.ctor(object, native int)
    callvirt instance void [mscorlib]System.Action::Invoke()
    ret
  }
  .method public static void MkrefanyForged() cil managed
  { ldc.i8 0x1234 conv.i mkrefany [mscorlib]System.Int32 pop ret }
  .method public static void Jmp() cil managed
  { jmp void Game.Forged::Target() }
  .method public static void NumberAsObject() cil managed
  { ldc.i8 0x1234 conv.i callvirt instance string [mscorlib]System.Object::ToString() pop ret }
  .method public static void NumberAsPointerArgument() cil managed
  {
    ldc.i8 0x1234 conv.i ldc.i4 0 ldc.i4 4
    newobj instance void [mscorlib]System.String::.ctor(char*, int32, int32)
    pop ret
  }
  .method public static object InternalMember(object o) cil managed
  { ldarg.0 call !!0 [mscorlib]System.Runtime.CompilerServices.Unsafe::As<object>(object) ret }

  .class nested public auto ansi beforefieldinit Nested extends [mscorlib]System.Object
  {
    .method public static void StindForged() cil managed
    { ldc.i8 0x1234 conv.i ldc.i4 42 stind.i4 ret }
  }
}

.class public auto ansi beforefieldinit Game.Verifiable extends [mscorlib]System.Object
{
  .method public static void ThroughByrefArgument(int32& p) cil managed
  { ldarg.0 ldc.i4 7 stind.i4 ldarg.0 ldind.i4 pop ret }
  .method public static int32 ThroughLocalAndField(class Game.Big b, int32[] a, valuetype Game.Cell[] cells) cil managed
  {
    .maxstack 3
    .locals init (int32 v, valuetype Game.Cell c, int32& r)
    ldloca.s v ldc.i4 1 stind.i4
    ldloca.s c ldc.i4 2 stfld int32 Game.Cell::x
    ldloca.s c initobj Game.Cell
    ldarg.0 ldflda int32 Game.Big::a stloc.2
    ldloc.2 ldc.i4 3 stind.i4
    ldsflda valuetype Game.Cell Game.Big::shared ldc.i4 4 stfld int32 Game.Cell::x
    ldarg.1 ldc.i4.0 ldelema [mscorlib]System.Int32 ldc.i4 5 stind.i4
    ldarg.2 ldc.i4.0 ldelema Game.Cell ldloc.1 stobj Game.Cell
    ldloca.s v call void Game.Forged::WriteThrough(int32&)
    ldloc.0 ret
  }
  .method public static int32& ReturnsArrayElement(int32[] a) cil managed
  { ldarg.0 ldc.i4.0 ldelema [mscorlib]System.Int32 ret }
  .method public static void Delegate() cil managed
  {
    ldnull ldftn void Game.Forged::Target()
    newobj instance void [mscorlib]System.Action::.ctor(object, native int)
    callvirt instance void [mscorlib]System.Action::Invoke()
    ret
  }
}
