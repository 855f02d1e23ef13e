/* The auto-test script grammar: LALR(1), the expression conflicts resolved by the
   precedence table alone. Pure: the state of a parse is its ParseContext and its
   scanner. */
%require "3.8"
%define api.pure full
%define api.prefix {zepat}
%define parse.error simple
%expect 0

%code requires {
#include "automation/exprnode.h"
typedef void* yyscan_t;
}

%code {
#include <cstddef>
#include <cstdlib>

int zepatlex(ZEPATSTYPE* lval, yyscan_t scanner, zep::at::ParseContext* ctx) noexcept;
void zepaterror(zep::at::ParseContext* ctx, yyscan_t scanner, const char* message);
void* zepatstackalloc(zep::at::ParseContext* ctx, std::size_t bytes, std::ptrdiff_t entries) noexcept;

/* The state stack starts with room for 100 entries and doubles without a bound of
   its own: only memory that cannot be had ends the parse. */
#define YYINITDEPTH 100
#define YYMAXDEPTH (PTRDIFF_MAX / 64)
#define YYMALLOC(bytes) zepatstackalloc(ctx, (bytes), yystacksize)
#define YYFREE std::free

#define NODE(var, kind, name, l, r, t)                        \
    do {                                                      \
        var = ctx->makeNode(kind, name, l, r, t);             \
        if (var == nullptr) YYNOMEM;                          \
    } while (0)

/* A command list node, or the command handed over at once when the context takes
   commands one by one. */
#define LIST(var, kind, l, command)                           \
    do {                                                      \
        if (ctx->onCommand) {                                 \
            if (!ctx->takeCommand(command)) YYNOMEM;          \
            var = &ctx->listMark;                             \
        } else {                                              \
            NODE(var, kind, "", l, command, nullptr);         \
        }                                                     \
    } while (0)
}

%parse-param {zep::at::ParseContext* ctx} {yyscan_t scanner}
%lex-param {yyscan_t scanner} {zep::at::ParseContext* ctx}

%union {
    zep::at::ExprNode* node;
    std::string* text;
}

%token KW_IR KW_SLEEP KW_SLEEPMS KW_LOOP KW_LOOPEND KW_LOAD KW_EXIT KW_RAND KW_READ
%token KW_WRITE KW_PRINT KW_IF KW_ELSE KW_ENDIF KW_ZEPAT KW_SCRIPT VERSION
%token <text> IDENT KEYNAME INTEGER STRING
%token OP_PLUS OP_MINUS OP_EQ OP_NE OP_GT OP_LT OP_GE OP_LE OP_AND OP_OR

%left OP_OR
%left OP_AND
%left OP_EQ OP_NE
%left OP_GT OP_LT OP_GE OP_LE
%left OP_PLUS OP_MINUS

%type <node> commands command expr

%%

script
    : header commands                         { ctx->root = $2; }
    ;

header
    : '#' KW_ZEPAT VERSION KW_SCRIPT
    ;

commands
    : command                                 { LIST($$, "Command", nullptr, $1); }
    | commands command                        { LIST($$, "CommandList Command", $1, $2); }
    ;

command
    : KW_IR '(' expr ')'                      { NODE($$, "IR Command", "IR", nullptr, $3, nullptr); }
    | KW_SLEEP '(' expr ')'                   { NODE($$, "Sleep Command", "SLEEP", nullptr, $3, nullptr); }
    | KW_SLEEPMS '(' expr ')'                 { NODE($$, "Sleepms Command", "SLEEPMS", nullptr, $3, nullptr); }
    | KW_LOOP '(' expr ')'                    { NODE($$, "LOOP Command", "LOOP", nullptr, $3, nullptr); }
    | KW_LOOPEND                              { NODE($$, "LOOPEND Command", "LOOPEND", nullptr, nullptr, nullptr); }
    | KW_PRINT '(' STRING ')'                 { NODE($$, "PRINT Command", "PRINT", nullptr, nullptr, $3); }
    | KW_EXIT                                 { NODE($$, "EXIT Command", "EXIT", nullptr, nullptr, nullptr); }
    | KW_IF '(' expr ')'                      { NODE($$, "IF Command", "IF", nullptr, $3, nullptr); }
    | KW_ELSE                                 { NODE($$, "ELSE Command", "ELSE", nullptr, nullptr, nullptr); }
    | KW_ENDIF                                { NODE($$, "ENDIF Command", "ENDIF", nullptr, nullptr, nullptr); }
    | KW_READ '(' IDENT ')'                   { NODE($$, "READ Command", "READ", nullptr, nullptr, $3); }
    | KW_WRITE '(' expr ',' expr ')'          { NODE($$, "WRITE Command", "WRITE", $3, $5, nullptr); }
    ;

expr
    : IDENT                                   { NODE($$, "Expr_Ident", "", nullptr, nullptr, $1); }
    | INTEGER                                 { NODE($$, "Expr_Integer", "", nullptr, nullptr, $1); }
    | STRING                                  { NODE($$, "Expr_String", "", nullptr, nullptr, $1); }
    | KEYNAME                                 { NODE($$, "Expr_Ircmd", "", nullptr, nullptr, $1); }
    | expr OP_PLUS expr                       { NODE($$, "Expr_OpPlus", "", $1, $3, nullptr); }
    | expr OP_MINUS expr                      { NODE($$, "Expr_OpMINUS", "", $1, $3, nullptr); }
    | expr OP_EQ expr                         { NODE($$, "Expr_OpEQ", "", $1, $3, nullptr); }
    | expr OP_NE expr                         { NODE($$, "Expr_OpNE", "", $1, $3, nullptr); }
    | expr OP_GT expr                         { NODE($$, "Expr_OpGT", "", $1, $3, nullptr); }
    | expr OP_LT expr                         { NODE($$, "Expr_OpLT", "", $1, $3, nullptr); }
    | expr OP_GE expr                         { NODE($$, "Expr_OpGE", "", $1, $3, nullptr); }
    | expr OP_LE expr                         { NODE($$, "Expr_OpLE", "", $1, $3, nullptr); }
    | KW_RAND '(' expr ',' expr ')'           { NODE($$, "Expr_RAND", "", $3, $5, nullptr); }
    | KW_READ '(' IDENT ')'                   { NODE($$, "Expr_READ", "", nullptr, nullptr, $3); }
    | expr OP_AND expr                        { NODE($$, "Expr_OpDAMP", "", $1, $3, nullptr); }
    | expr OP_OR expr                         { NODE($$, "Expr_OpDBAR", "", $1, $3, nullptr); }
    ;

%%
