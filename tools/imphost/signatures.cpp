// The signature table: one row per exported name. An entry exported under two names (plain and full)
// takes two rows. To teach imphost a new entry, add its row here; nothing else changes.
#include "signatures.h"

namespace imphost {

namespace {
using enum Param;
using R = Result;

// A job-array entry under its plain name and its full name.
void add_job_array(std::vector<Signature>& table, std::string_view plain, std::string_view full) {
  // Both rows get the same single JobArray parameter and no result, so the entry resolves to one
  // signature under either name. The plain row is pushed first, so it comes ahead of the full name
  // in the table.
  table.push_back({plain, {JobArray}, R::None});
  table.push_back({full, {JobArray}, R::None});
}

// Assembles the table in the order written: first the brace list, then each push_back appends
// after it. find_signature scans in this order, so if a name were added twice the earlier row
// would be the one found.
std::vector<Signature> build_table() {
  // The brace list holds rows whose parameter lists appear only once. Rows further down that share
  // a list reuse a named vector, so changing that vector changes every row built from it.
  std::vector<Signature> t = {
      // Package frame and module globals.
      {"GetPackageInfoTable", {}, R::Text},
      {"imp_global_get", {Text, VariantOut}, R::Int},
      {"imp_global_set", {Text, Variant}, R::Int},
      {"imp_pending_list", {}, R::Text},
      {"imp_pending_reprint", {Text, Text, VarText}, R::Int},
      {"imp_pending_drop", {Text}, R::Int},

      // Logs.
      {"Cli_imp00000_LogErroImpNaoFiscal", {Text}, R::None},

      // Number and document utilities.
      {"Cli_imp00000_NumeroEnLetras", {Double}, R::Text},
      {"Cli_imp00000_MDC", {Int, Int}, R::Int},
      {"Cli_imp00000_TrdmImpressoras_formataCPFCNPJ", {Text}, R::Text},
      {"Cli_imp00000_TrdmImpressoras_getSenhaCupom", {WideText, DateTime}, R::Variant},

      // The print data module.
      {"imp_dataset_set", {Text, Variant}, R::Int},
      {"imp_dataset_get", {Text, VariantOut}, R::Int},
      {"Cli_imp00000_TrdmImpressoras_DataModuleCreate", {Variant}, R::None},
      {"Cli_imp00000_TrdmImpressoras_adcImpPedidoBeforeConnect", {Variant}, R::None},
      {"Cli_imp00000_TrdmImpressoras_adcImpPedidoAfterConnect", {Variant}, R::None},
      {"Cli_imp00000_TrdmImpressoras_DefineParametrosImpressora",
       {Text, VarInt, VarText, VarText, VarText, VarText, Text, Text, Text, Text, Text, Text, Text},
       R::None},
      {"Cli_imp00000_TrdmImpressoras_CtrlImpress", {Int, Text, Bool}, R::Bool},
      {"Cli_imp00000_TrdmImpressoras_getPrxVendaConsumidor", {WideText, WideText}, R::Variant},
      {"Cli_imp00000_TrdmImpressoras_PreencheImprimePedido", {}, R::None},
      {"Cli_imp00000_TrdmImpressoras_PreencheParamImpCupNF", {Text, Text, Text, Text, Double, Text}, R::None},
      {"Cli_imp00000_TrdmImpressoras_TrimAppMemorySize", {}, R::None},
      {"Cli_imp00000_TrdmImpressoras_MensagemPadrao", {Text, Text}, R::Text},
  };

  // Orders and sale tickets.
  const std::vector<Param> order_header = {Text, Text, Text, Text, Text, Text, Text, Text, Text, Int};
  // Four Variants serve each non-Brazilian sale ticket. The Brazilian ticket takes a fifth,
  // trailing Text, so its list is written out on its own row below.
  const std::vector<Param> sale_ticket = {Variant, Variant, Variant, Variant};
  // Only the Brazilian order print takes a third, Bool argument; the other four countries take two
  // Variants each.
  t.push_back({"Cli_imp00000_ImpPedido_Brasil", {Variant, Variant, Bool}, R::None});
  t.push_back({"Cli_imp00000_ImpPedido_Colombia", {Variant, Variant}, R::None});
  t.push_back({"Cli_imp00000_ImpPedido_Peru", {Variant, Variant}, R::None});
  t.push_back({"Cli_imp00000_ImpPedido_Mexico", {Variant, Variant}, R::None});
  t.push_back({"Cli_imp00000_ImpPedido_Americano", {Variant, Variant}, R::None});
  // The Brazilian header has eighteen parameters: thirteen Text, an Int, a Bool and three more
  // Text. That differs from order_header's nine Text and an Int, so it is spelled out rather than
  // shared.
  t.push_back(
      {"Cli_imp00000_Cabecalho_Pedido_Brasil",
       {Text, Text, Text, Text, Text, Text, Text, Text, Text, Text, Text, Text, Text, Int, Bool, Text, Text, Text},
       R::Text});
  // The Colombian, Peruvian, Mexican and American headers all point at order_header, so an edit to
  // that vector reaches all four at once.
  t.push_back({"Cli_imp00000_Cabecalho_Pedido_Colombia", order_header, R::Text});
  t.push_back({"Cli_imp00000_Cabecalho_Pedido_Peru", order_header, R::Text});
  t.push_back({"Cli_imp00000_Cabecalho_Pedido_Mexico", order_header, R::Text});
  t.push_back({"Cli_imp00000_Cabecalho_Pedido_Americano", order_header, R::Text});
  t.push_back({"Cli_imp00000_TrdmImpressoras_ConvertFracionario", {Double}, R::Text});
  t.push_back({"Cli_imp00000_ImpCupom_Brasil", {Variant, Variant, Variant, Variant, Text}, R::None});
  t.push_back({"Cli_imp00000_ImpCupom_Colombia", sale_ticket, R::None});
  t.push_back({"Cli_imp00000_ImpCupom_Peru", sale_ticket, R::None});
  t.push_back({"Cli_imp00000_ImpCupom_Mexico", sale_ticket, R::None});
  t.push_back({"Cli_imp00000_ImpCupom_Americano", sale_ticket, R::None});

  // The print spooler.
  t.push_back({"Cli_imp00000_TrdmImpressoras_SendSpool", {Text, Text, Text, Text, Text, Bool, Bool}, R::Int});
  // The host name and IP address entries take nothing and return Text.
  t.push_back({"Cli_imp00000_GetHost", {}, R::Text});
  t.push_back({"Cli_imp00000_GetIpAddress", {}, R::Text});

  // The makers' libraries and the device operations.
  t.push_back({"StartMp2032", {}, R::Int});
  // Each maker's start entry is listed twice, bare and with the Cli_imp00000_ prefix, with
  // identical parameters. Unlike add_job_array these pairs are written by hand, so both rows of a
  // pair must be kept in step.
  t.push_back({"Cli_imp00000_StartMp2032", {}, R::Int});
  t.push_back({"StartDarumaFrameWork", {}, R::Int});
  t.push_back({"Cli_imp00000_StartDarumaFrameWork", {}, R::Int});
  t.push_back({"StartKioskDll", {}, R::Int});
  t.push_back({"Cli_imp00000_StartKioskDll", {}, R::Int});
  t.push_back({"StartInterfaceEpsonNF", {Text}, R::Int});
  t.push_back({"Cli_imp00000_StartInterfaceEpsonNF", {Text}, R::Int});
  t.push_back({"StartSI300", {Text, Text}, R::Int});
  t.push_back({"Cli_imp00000_StartSI300", {Text, Text}, R::Int});
  // The stop entries exist only under their prefixed names. Each takes no parameters and returns
  // nothing.
  for (const char* stop : {"Cli_imp00000_StopMp2032", "Cli_imp00000_StopDarumaFrameWork",
                           "Cli_imp00000_StopInterfaceEpsonNF", "Cli_imp00000_StopSI300", "Cli_imp00000_StopKioskDll"})
    t.push_back({stop, {}, R::None});
  // format_tx is two Text followed by five Int. FormataTX_DLL and EnviaTX_DLL return Int with it,
  // while FormataTX_BitMap returns nothing with the same list.
  const std::vector<Param> format_tx = {Text, Text, Int, Int, Int, Int, Int};
  t.push_back({"Cli_imp00000_TrdmImpressoras_IniciaPorta_DLL", {Text, Text}, R::Int});
  t.push_back({"Cli_imp00000_TrdmImpressoras_FormataTX_DLL", format_tx, R::Int});
  t.push_back({"Cli_imp00000_TrdmImpressoras_EnviaTX_DLL", format_tx, R::Int});
  t.push_back({"Cli_imp00000_TrdmImpressoras_ConfCodBarras_DLL", {Text, Int, Int, Int, Int, Int}, R::Int});
  t.push_back({"Cli_imp00000_TrdmImpressoras_ImprimeCODE128_DLL", {Text, Text}, R::Int});
  t.push_back({"Cli_imp00000_TrdmImpressoras_ImprimeQRCode_DLL", {Text, Text, Text}, R::Int});
  t.push_back({"Cli_imp00000_TrdmImpressoras_AcionaGaveta_DLL", {Text}, R::Int});
  t.push_back({"Cli_imp00000_TrdmImpressoras_AcionaGuilhotina_DLL", {Text, Int}, R::Int});
  t.push_back({"Cli_imp00000_TrdmImpressoras_ComandoTX_DLL", {Text, Text}, R::Int});
  t.push_back({"Cli_imp00000_TrdmImpressoras_PrintNVBitmap_DLL", {Text, Text, Text, Text}, R::Int});
  t.push_back({"Cli_imp00000_TrdmImpressoras_FechaPorta_DLL", {Text, Text}, R::Int});
  t.push_back({"Cli_imp00000_TrdmImpressoras_StatusGaveta", {Text, Text}, R::Int});
  // VerificaStatusGaveta and AbreGaveta come as bare/prefixed pairs. TrdmImpressoras_StatusGaveta
  // above is a separate name that only happens to share the two-Text list.
  t.push_back({"VerificaStatusGaveta", {Text, Text}, R::Int});
  t.push_back({"Cli_imp00000_VerificaStatusGaveta", {Text, Text}, R::Int});
  t.push_back({"AbreGaveta", {Text, Text}, R::None});
  t.push_back({"Cli_imp00000_AbreGaveta", {Text, Text}, R::None});

  // Bitmap pages and the capture of printed documents.
  t.push_back({"Cli_imp00000_StartBitMap", {Text}, R::None});
  // The bitmap Save and StopAndPrint entries return Int, while StartBitMap and both Resize entries
  // return nothing.
  t.push_back({"Cli_imp00000_SaveTextBitMap", {Text, Text, Text, Text}, R::Int});
  t.push_back({"Cli_imp00000_SaveQrCodeBitMap", {Text}, R::Int});
  t.push_back({"Cli_imp00000_SaveBarCodeBitMap", {Text}, R::Int});
  t.push_back({"Cli_imp00000_StopAndPrintBitMap", {}, R::Int});
  t.push_back({"Cli_imp00000_ResizeBitMap", {}, R::None});
  t.push_back({"Cli_imp00000_ResizeBitMap2", {}, R::None});
  t.push_back({"Cli_imp00000_GerarCodigo", {Text, Text}, R::Int});
  t.push_back({"Cli_imp00000_IniciaPorta_BitMap", {Text, Text}, R::None});
  // This is the same format_tx list as the DLL formatter, but with no result, so the two cannot
  // share a row.
  t.push_back({"Cli_imp00000_FormataTX_BitMap", format_tx, R::None});
  t.push_back({"Cli_imp00000_ImprimeCODE128_BitMap", {Text, Text}, R::None});
  t.push_back({"Cli_imp00000_ImprimeQRCode_BitMap", {Text, Text, Text}, R::None});
  t.push_back({"Cli_imp00000_FechaPorta_BitMap", {Text, Text}, R::None});
  t.push_back({"Cli_imp00000_FormataTexto_BitMap", {Text, Text}, R::Int});

  // Print jobs and direct routines that take an array of values.
  add_job_array(t, "DisparaImpressaoNaoFiscal", "Cli_imp00000_DisparaImpressaoNaoFiscal");
  // Every job-array name gets both rows through add_job_array, so adding one here needs only its
  // plain and full name.
  add_job_array(t, "DisparaImpNaoFiscalDlv", "Cli_imp00000_DisparaImpNaoFiscalDlv");
  add_job_array(t, "DisparaImprimeCancProduto", "Cli_imp00000_DisparaImprimeCancProduto");
  add_job_array(t, "LogImpNFiscal", "Cli_imp00000_LogImpNFiscal");

  // The job thread classes: Create starts the job's thread, Execute runs the job on the caller's thread.
  const std::vector<Param> nao_fiscal = {Bool, Text, Variant, Variant, Variant, Variant, Text};
  // cancelamento is a Bool and seven Text, then a Variant and seven more Text: sixteen parameters
  // in all.
  const std::vector<Param> cancelamento = {Bool,    Text, Text, Text, Text, Text, Text, Text,
                                           Variant, Text, Text, Text, Text, Text, Text, Text};
  // Each thread class's Create and Execute entries are built from the same vector, so their
  // argument lists cannot drift apart.
  t.push_back({"Cli_imp00000_TImpressaoNaoFiscalThread_Create", nao_fiscal, R::None});
  t.push_back({"Cli_imp00000_TImpNaoFiscalDlvThread_Create", nao_fiscal, R::None});
  t.push_back({"Cli_imp00000_TImpCancelamentoThread_Create", cancelamento, R::None});
  t.push_back({"Cli_imp00000_onImpressaoNaoFiscal_Execute", nao_fiscal, R::None});
  t.push_back({"Cli_imp00000_onImpNaoFiscalDlv_Execute", nao_fiscal, R::None});
  t.push_back({"Cli_imp00000_OnImpCancelamento_Execute", cancelamento, R::None});
  // The Z closing that takes an array is a job array, unlike the per-country ReducaoZ entries that
  // follow.
  add_job_array(t, "FechaCaixa_Reducaoz", "Cli_imp00000_FechaCaixa_Reducaoz");
  // The default closing and the Brazilian and Chilean Z each take two Variants and a Text and
  // return Text.
  t.push_back({"Cli_imp00000_TrdmImpressoras_FechaCaixa_Padrao", {Variant, Variant, Text}, R::Text});
  t.push_back({"Cli_imp00000_TrdmImpressoras_ReducaoZ_Brasil", {Variant, Variant, Text}, R::Text});
  t.push_back({"Cli_imp00000_TrdmImpressoras_ReducaoZ_Chile", {Variant, Variant, Text}, R::Text});
  // These five reports, including the American X reading, each take a single Variant and return
  // Text, so one loop writes their rows.
  for (std::string_view name :
       {"Cli_imp00000_TrdmImpressoras_ReducaoZ_Peru", "Cli_imp00000_TrdmImpressoras_ReducaoZ_Mexico",
        "Cli_imp00000_TrdmImpressoras_ReducaoZ_Americano", "Cli_imp00000_TrdmImpressoras_LeituraX_Americano",
        "Cli_imp00000_TrdmImpressoras_ReducaoZ_Colombia"})
    t.push_back({name, {Variant}, R::Text});
  t.push_back({"Cli_imp00000_TrdmImpressoras_RelFormPgtoAber", {Variant, Variant}, R::Text});
  t.push_back({"Cli_imp00000_TrdmImpressoras_RelProduto_Padrao", {Variant, Variant, Text}, R::Text});
  // The bare and prefixed names get identical rows from one list: eight Variants, four Text and a
  // DateTime, thirteen parameters in all, returning Bool.
  for (std::string_view name : {"ImpRelFechNFCeSAT", "Cli_imp00000_ImpRelFechNFCeSAT"})
    t.push_back(
        {name,
         {Variant, Variant, Variant, Variant, Variant, Variant, Variant, Variant, Text, Text, Text, Text, DateTime},
         R::Bool});
  add_job_array(t, "setCupomCancelado", "Cli_imp00000_setCupomCancelado");
  add_job_array(t, "Comp_DebitoCons_Bematech_NaoFiscal", "Cli_imp00000_Comp_DebitoCons_Bematech_NaoFiscal");
  add_job_array(t, "Imp_Compr_Cred", "Cli_imp00000_Imp_Compr_Cred");
  add_job_array(t, "setNFCeCancelado", "Cli_imp00000_setNFCeCancelado");
  add_job_array(t, "Imp_Extrato_SAT_Canc", "Cli_imp00000_Imp_Extrato_SAT_Canc");
  add_job_array(t, "Imp_Extrato_SAT_Ger", "Cli_imp00000_Imp_Extrato_SAT_Ger");

  // Cancellations, partial bill, delivery ticket and the MP-100 unit.
  const std::vector<Param> thirteen(13, Text);
  // canc_produto is a Variant followed by thirteen Text, fourteen parameters. It is also reused by
  // the MP-100 cancellation entry further down.
  std::vector<Param> canc_produto = {Variant};
  canc_produto.insert(canc_produto.end(), thirteen.begin(), thirteen.end());
  t.push_back({"Cli_imp00000_ImpCancProduto", canc_produto, R::None});
  t.push_back({"Cli_imp00000_ImpParcialConta_Brasil", {Text}, R::None});
  t.push_back({"ImprimeEntrega", {Text, Text, Text, Text}, R::Int});
  t.push_back({"Cli_imp00000_ImprimeEntrega", {Text, Text, Text, Text}, R::Int});
  t.push_back({"Cli_imp00000_TrdmImpressoras_FormataBematech_MP100", {Text, Text}, R::Text});
  // canc_mp100 is fourteen WideText, a Bool, eight WideText, a Variant and a VarInt, which makes
  // twenty-five parameters. The insert calls keep that order.
  std::vector<Param> canc_mp100(14, WideText);
  canc_mp100.push_back(Bool);
  canc_mp100.insert(canc_mp100.end(), 8, WideText);
  canc_mp100.insert(canc_mp100.end(), {Variant, VarInt});
  t.push_back({"Cli_imp00400_TrdmBematechMP100_setCupomCancelado_MP100", canc_mp100, R::None});
  // conta is five Text, a Variant, seven Double and seventeen Text, which makes thirty parameters.
  std::vector<Param> conta(5, Text);
  conta.push_back(Variant);
  conta.insert(conta.end(), 7, Double);
  conta.insert(conta.end(), 17, Text);
  t.push_back({"Cli_imp00400_TrdmBematechMP100_ImpConta_Bematech_MP100", conta, R::None});
  // This reuses canc_produto, so it keeps the same fourteen-parameter shape as
  // Cli_imp00000_ImpCancProduto.
  t.push_back({"Cli_imp00400_TrdmBematechMP100_ImpCancelamento_Bematech_MP100", canc_produto, R::None});
  t.push_back({"Cli_imp00400_TrdmBematechMP100_Formata_Bematech_MP100", {Text}, R::Text});
  t.push_back({"Cli_imp00400_TrdmBematechMP100_adcBematechMP100BeforeConnect", {}, R::None});
  t.push_back({"Cli_imp00400_TrdmBematechMP100_adcBematechMP100AfterConnect", {}, R::None});

  // Brazilian fiscal printouts (the SAT extracts that take an array are job arrays, above).
  t.push_back({"Cli_imp00000_ImpDANFE_NFCe", {Variant, Text, Text}, R::None});
  t.push_back({"Cli_imp00000_ImpDANFE_NFE", {Variant, Text, Text}, R::None});
  t.push_back({"Cli_imp00000_ImpExtrato_SAT", {Variant, Text}, R::None});
  t.push_back({"Cli_imp00000_ImpExtrato_SAT_Canc", {}, R::None});
  t.push_back({"Cli_imp00000_ImpDANFE_Signature", {Variant}, R::None});
  t.push_back({"Cli_imp00000_ImpCompNFiscalNFSe", {Variant}, R::None});
  t.push_back({"Cli_imp00000_ImpDANFE_Febos", {Variant, Text, Text}, R::None});
  t.push_back({"ImpRepiqueNFCeSat", {Double, Text, Text}, R::None});
  t.push_back({"Cli_imp00000_ImpRepiqueNFCeSat", {Double, Text, Text}, R::None});
  // credit_sale is Text, three Variants, a Double, six Text, three Double and three Text:
  // seventeen parameters shared by the bare and prefixed names.
  std::vector<Param> credit_sale = {Text, Variant, Variant, Variant, Double};
  credit_sale.insert(credit_sale.end(), 6, Text);
  credit_sale.insert(credit_sale.end(), 3, Double);
  credit_sale.insert(credit_sale.end(), 3, Text);
  t.push_back({"ImpCompVenCredNFCeSAT", credit_sale, R::None});
  t.push_back({"Cli_imp00000_ImpCompVenCredNFCeSAT", credit_sale, R::None});

  // Zebra labels.
  t.push_back({"Cli_imp00000_TrdmImpressoras_ImpEtiqZebra45x25", {Variant, Text, Text}, R::None});
  t.push_back({"Cli_imp00000_TrdmImpressoras_ImpEtiqZebra95x70", {Variant, Text, Text}, R::None});
  t.push_back({"Cli_imp00000_TrdmImpressoras_ImpZebraZd220", {Text, Text, Text, Text, Text}, R::None});
  t.push_back({"Cli_imp00000_LogZebra", {Text}, R::None});

  // Consumer accounts, loyalty and the payment QR code (the receipts are job arrays, above).
  t.push_back({"Cli_imp00000_TrdmImpressoras_RetornaSaldoConsumidor", std::vector<Param>(6, Text), R::None});
  t.push_back({"Cli_imp00000_TrdmImpressoras_getConsumo", std::vector<Param>(5, Text), R::Double});
  t.push_back({"Cli_imp00000_TrdmImpressoras_getSaldoExcedente", {Text, Text, Text}, R::Double});
  t.push_back({"Cli_imp00000_TrdmImpressoras_ImprimirConsumidor", {Text, Text}, R::Bool});
  t.push_back({"Cli_imp00000_TrdmImpressoras_cupomEnviadoEmail", {Text, Text, Text}, R::Bool});
  t.push_back({"Cli_imp00000_TrdmImpressoras_getCampanha", {Text}, R::Variant});
  t.push_back({"Cli_imp00000_TrdmImpressoras_getDescSaldoFid", std::vector<Param>(5, Text), R::Variant});
  t.push_back({"Cli_imp00000_TrdmImpressoras_criaOrdemCRMBONUS", {}, R::Bool});
  t.push_back({"Cli_imp00000_TrdmImpressoras_retornaCampoJSONCRMBONUS", {Text}, R::Text});
  // The payment QR entry is another hand-written bare/prefixed pair with identical rows.
  t.push_back({"imprimeQRCodeAME", {Text, Text}, R::None});
  t.push_back({"Cli_imp00000_imprimeQRCodeAME", {Text, Text}, R::None});
  // The finished vector is handed back by value, and signatures() keeps the only long-lived copy.
  return t;
}
}  // namespace

// The function-local static is built on the first call, and the language makes that initialisation
// happen once even with concurrent callers. The returned reference and pointers into it stay valid
// for the life of the program.
const std::vector<Signature>& signatures() {
  static const std::vector<Signature> table = build_table();
  return table;
}

// Scans the table front to back with exact, case-sensitive string_view equality, so a bare name
// and its Cli_imp00000_ form are separate lookups. The pointer it returns refers into the static
// table.
const Signature* find_signature(std::string_view name) {
  for (const Signature& s : signatures())
    if (s.name == name) return &s;
  // An unknown name yields nullptr; callers must check for it before dereferencing.
  return nullptr;
}

}  // namespace imphost
