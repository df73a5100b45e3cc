// Lint of the pages: typescript-eslint's strict type-aware rules, and no HTML made from strings:
// card texts, project names and agent messages are untrusted and reach the page as text only.
import tseslint from "typescript-eslint";

const noHtmlFromStrings = [
  { selector: "JSXAttribute[name.name='dangerouslySetInnerHTML']", message: "Render text nodes, never HTML." },
  { selector: "Property[key.name='dangerouslySetInnerHTML']", message: "Render text nodes, never HTML." },
  { selector: "MemberExpression[property.name=/^(innerHTML|outerHTML)$/]", message: "Set textContent, never HTML." },
  { selector: "CallExpression[callee.property.name=/^(insertAdjacentHTML|write|writeln)$/]", message: "No HTML from strings." },
  { selector: "CallExpression[callee.property.name='createContextualFragment']", message: "No HTML from strings." },
];

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  ...tseslint.configs.strictTypeChecked,
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    rules: {
      "no-restricted-syntax": ["error", ...noHtmlFromStrings],
      "no-restricted-properties": [
        "error",
        { object: "document", property: "write", message: "No HTML from strings." },
      ],
      "@typescript-eslint/no-explicit-any": "error",
      // Handlers written as expressions read better here; the type checker keeps them honest.
      "@typescript-eslint/no-confusing-void-expression": "off",
      "no-eval": "error",
      "no-implied-eval": "error",
      "no-new-func": "error",
    },
  },
  {
    files: ["**/*.js", "**/*.mjs"],
    ...tseslint.configs.disableTypeChecked,
  },
);
