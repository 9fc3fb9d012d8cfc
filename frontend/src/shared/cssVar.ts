// A custom property's value on the page's root, as the stylesheets and the interface colour set it.
export const readCssVar = (name: string): string => getComputedStyle(document.documentElement).getPropertyValue(name);
